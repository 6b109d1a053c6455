// ServerApi over the real shell's HTTP service against the business-server
// test double on loopback.
import { gzipSync } from "node:zlib";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { httpFetch } from "@/shell/http";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { SEED_DEVICE, startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import {
  ApiError,
  activateDevice,
  callApi,
  closeShift,
  completeSale,
  fetchBootstrap,
  findReturnableSale,
  openShift,
  postingDateTime,
  recordExpense,
  serverAnswers,
  setApiBaseUrl,
  uploadBackup,
} from "./index";
import { failureOf } from "./testing";

const credentials = { apiKey: SEED_DEVICE.api_key, apiSecret: SEED_DEVICE.api_secret };

describe.skipIf(!shellBinaryBuilt())("ServerApi through the shell", () => {
  let shell: StdioShell;
  let server: FakeServer;

  beforeAll(async () => {
    shell = startStdioShell();
    server = await startFakeServer();
  });
  afterAll(async () => {
    await server.stop();
    await shell.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(() => {
    server.reset();
    setApiBaseUrl(server.url + "//");
  });

  it("posts JSON to {base}/api/method/{name} with the token header", async () => {
    const answer = await fetchBootstrap({ ...credentials, appVersion: "0.1.18" });
    expect(answer?.items.map((item) => item.item_code)).toContain("RICE-5KG");
    expect(answer?.cashiers.some((cashier) => cashier.pos_role === "Manager")).toBe(true);
    const [request] = server.requests();
    expect(request).toMatchObject({
      path: "/api/method/quorvanta_core.api.bootstrap.bootstrap",
      authorization: "token fake-api-key:fake-api-secret",
      contentType: "application/json",
      body: { app_version: "0.1.18" },
      outcome: "ok",
    });
  });

  it("activates without an Authorization header and the issued token then works", async () => {
    const issued = await activateDevice({ activationCode: "ACT-TEST-0001", deviceId: "dev-1", deviceName: " " });
    expect(issued).toMatchObject({ device: "POS-DEV-0002", api_key: "key-0002", pos_profile: "Main Street" });
    expect(server.requests()[0]).toMatchObject({
      authorization: null,
      body: { activation_code: "ACT-TEST-0001", device_id: "dev-1" },
    });
    await expect(fetchBootstrap({ apiKey: "key-0002", apiSecret: "secret-0002" })).resolves.toBeDefined();
  });

  it("a refusal is an ApiError with the server's message and status", async () => {
    server.refuse("sales.complete_sale", " <b>Basmati Rice 5kg</b> is out of stock ", { status: 417 });
    const refused = await failureOf(
      callApi("quorvanta_core.api.sales.complete_sale", {}, "token fake-api-key:fake-api-secret"),
    );
    expect(refused).toBeInstanceOf(ApiError);
    expect(refused).toMatchObject({ message: "Basmati Rice 5kg is out of stock", httpStatus: 417 });

    server.fail("bootstrap.bootstrap", { times: 1 });
    expect(await failureOf(fetchBootstrap(credentials))).toMatchObject({
      name: "ApiError",
      message: "Something went wrong (500).",
      httpStatus: 500,
    });

    expect(await failureOf(fetchBootstrap({ apiKey: "fake-api-key", apiSecret: "wrong" }))).toMatchObject({
      message: "Invalid API key or secret",
      httpStatus: 401,
    });

    expect(await failureOf(findReturnableSale(credentials, "SINV-9999"))).toMatchObject({
      message: "Sales Invoice SINV-9999 not found",
      httpStatus: 404,
    });
  });

  it("an HTML error page is a refusal, except from a gateway or on a 2xx status", async () => {
    const outcomes: Array<[number, unknown]> = [];
    for (const status of [417, 500, 502, 503, 504, 200]) {
      server.fail("bootstrap.bootstrap", { status, times: 1 });
      outcomes.push([status, await failureOf(fetchBootstrap(credentials))]);
    }
    for (const [status, failure] of outcomes) {
      if (status === 417 || status === 500) {
        expect(failure).toBeInstanceOf(ApiError);
        expect(failure).toMatchObject({ message: `Something went wrong (${status}).`, httpStatus: status });
      } else {
        expect(failure, String(status)).toBeInstanceOf(Error);
        expect(failure, String(status)).not.toBeInstanceOf(ApiError);
      }
    }
    expect(outcomes.slice(2, 5).map(([, failure]) => (failure as Error).message)).toEqual([
      "The server could not be reached (502).",
      "The server could not be reached (503).",
      "The server could not be reached (504).",
    ]);
    expect(server.requests().map((entry) => [entry.status, entry.outcome])).toEqual(
      [417, 500, 502, 503, 504, 200].map((status) => [status, "failed"]),
    );
  });

  it("a gateway status with the server's own message stays a refusal", async () => {
    server.refuse("bootstrap.bootstrap", "Site is under <b>maintenance</b>", { status: 503 });
    expect(await failureOf(fetchBootstrap(credentials))).toMatchObject({
      name: "ApiError",
      message: "Site is under maintenance",
      httpStatus: 503,
    });
  });

  it("a dropped connection is the unreachable kind, not an ApiError", async () => {
    server.drop("bootstrap.bootstrap");
    const failure = await failureOf(fetchBootstrap(credentials));
    expect(failure).not.toBeInstanceOf(ApiError);
    expect(failure).toEqual(expect.stringContaining("error sending request for url"));
    expect(server.requests()[0]?.outcome).toBe("dropped");
  });

  it("a closed port is the unreachable kind, not an ApiError", async () => {
    const gone = await startFakeServer();
    await gone.stop();
    setApiBaseUrl(gone.url);
    const failure = await failureOf(fetchBootstrap(credentials));
    expect(failure).not.toBeInstanceOf(ApiError);
    expect(failure).toEqual(expect.stringContaining(`error sending request for url (${gone.url}/api/method/`));
  });

  it("tells whether the server answers at all, recording no method call", async () => {
    await expect(serverAnswers()).resolves.toBe(true);
    expect(server.requests()).toEqual([]);
    const gone = await startFakeServer();
    await gone.stop();
    setApiBaseUrl(gone.url);
    await expect(serverAnswers()).resolves.toBe(false);
  });

  it("the connect time-out does not limit a slow answer once connected", async () => {
    server.delay("bootstrap.bootstrap", 600);
    const response = await httpFetch({
      url: `${server.url}/api/method/quorvanta_core.api.bootstrap.bootstrap`,
      method: "POST",
      headers: [["Authorization", "token fake-api-key:fake-api-secret"]],
      body: "{}",
      connectTimeout: 100,
    });
    expect(response.status).toBe(200);
  });

  it("a repeated client_transaction_id is one record and answers as the first time", async () => {
    const opening = {
      client_transaction_id: "0b6f7c1e-4a53-4d1a-9d55-6f0c1a2b3c4d",
      cashier: "CSH-0002",
      opening_float: 500,
      opening_time: "2025-03-07T09:05:00.000Z",
    };
    const first = await openShift(credentials, opening);
    const again = await openShift(credentials, opening);
    expect(again).toEqual(first);
    const shift = first?.name ?? "";

    const sale = {
      client_transaction_id: "9a1d2c3b-0000-4000-8000-000000000001",
      ...postingDateTime(new Date(2025, 2, 7, 9, 30, 0)),
      cashier: "CSH-0002",
      items: [{ item_code: "RICE-5KG", qty: 2, rate: 1850, discount_percentage: 0 }],
      payments: [{ mode_of_payment: "Cash", amount: 4000 }],
      shift,
    };
    const sold = await completeSale(credentials, sale);
    expect(await completeSale(credentials, sale)).toEqual(sold);
    await recordExpense(credentials, {
      client_transaction_id: "e1",
      shift,
      cashier: "CSH-0002",
      approved_by: "CSH-0001",
      category: "Supplies",
      amount: 120,
      description: "Receipt rolls",
      expense_time: "2025-03-07T10:00:00.000Z",
    });
    await closeShift(credentials, { client_transaction_id: "close-1", shift, counted_cash: 4380 });

    expect(server.state.shifts).toHaveLength(1);
    expect(server.state.shifts[0]).toMatchObject({ status: "Closed", closing: { counted_cash: 4380 } });
    expect(
      server.state.sales.filter((entry) => entry.client_transaction_id === sale.client_transaction_id),
    ).toHaveLength(1);
    expect(server.state.expenses).toHaveLength(1);
    expect(server.requests().map((entry) => [entry.method, entry.outcome])).toEqual([
      ["shift.open_shift", "ok"],
      ["shift.open_shift", "repeat"],
      ["sales.complete_sale", "ok"],
      ["sales.complete_sale", "repeat"],
      ["expenses.record_expense", "ok"],
      ["shift.close_shift", "ok"],
    ]);
    await expect(findReturnableSale(credentials, sold?.sales_invoice ?? "")).resolves.toMatchObject({
      lines: [{ item_code: "RICE-5KG", qty: 2, returnable_qty: 2 }],
    });
  });

  it("keeps an uploaded backup's payload", async () => {
    const payload = { tables: { sales: [] }, sync_meta: { catalog_version: "1" } };
    await uploadBackup(credentials, {
      trigger: "Shift Close",
      payload_base64: gzipSync(JSON.stringify(payload)).toString("base64"),
      app_version: "0.1.18",
    });
    expect(server.state.backups).toEqual([{ trigger: "Shift Close", app_version: "0.1.18", payload }]);
  });
});
