// The business-server test double as the end-to-end tests run it: a separate
// process with its controls under /__control/.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { once } from "node:events";
import { resolve } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  activationCodeFor,
  seedAuthHeader,
  startFakeServer,
  type FakeServer,
  type FakeServerState,
} from "../../../tests/fake-server/server.mjs";
import { eventually } from "@/shell/testing/wait";

const script = resolve(import.meta.dirname, "..", "..", "..", "tests", "fake-server", "server.mjs");

describe("fake server, standalone", () => {
  let child: ChildProcessWithoutNullStreams;
  let url = "";

  const post = (path: string, body: unknown, authorization = seedAuthHeader()) =>
    fetch(url + path, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: authorization },
      body: JSON.stringify(body),
    });

  beforeAll(async () => {
    child = spawn(process.execPath, [script, "--port", "0"], { stdio: ["pipe", "pipe", "pipe"] });
    const [line] = (await once(createInterface({ input: child.stdout }), "line")) as [string];
    url = /listening on (\S+)/.exec(line)?.[1] ?? "";
  });
  afterAll(async () => {
    child.kill("SIGTERM");
    if (child.exitCode === null) await once(child, "exit");
  });

  it("serves the methods and obeys the control endpoint", async () => {
    expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    const bootstrap = await post("/api/method/quorvanta_core.api.bootstrap.bootstrap", {});
    expect(bootstrap.status).toBe(200);

    await post("/__control/refuse", { method: "shift.open_shift", message: "Till is locked", status: 403, times: 1 });
    const opening = { client_transaction_id: "s1", cashier: "CSH-0002", opening_float: 0, opening_time: "t" };
    const refused = await post("/api/method/quorvanta_core.api.shift.open_shift", opening);
    expect(refused.status).toBe(403);
    expect(await refused.json()).toEqual({
      exc_type: "ValidationError",
      _server_messages: JSON.stringify([JSON.stringify({ message: "Till is locked", indicator: "red" })]),
    });
    const accepted = await post("/api/method/quorvanta_core.api.shift.open_shift", opening);
    expect(await accepted.json()).toEqual({ message: { name: "POS-SHIFT-0001" } });

    await post("/__control/fail", { method: "*", status: 503, times: 1 });
    const unavailable = await post("/api/method/quorvanta_core.api.bootstrap.bootstrap", {});
    expect(unavailable.status).toBe(503);
    expect(unavailable.headers.get("content-type")).toMatch(/^text\/html/);
    expect(await unavailable.text()).toContain("503 Service Unavailable");

    const requests = (await (await fetch(`${url}/__control/requests`)).json()) as Array<{
      method: string;
      outcome: string;
    }>;
    expect(requests.map((entry) => entry.outcome)).toEqual(["ok", "refused", "ok", "failed"]);

    await post("/__control/reset", {});
    expect(await (await fetch(`${url}/__control/requests`)).json()).toEqual([]);
  });

  it("holds a method's requests unanswered until the test releases them", async () => {
    const requests = async () =>
      (await (await fetch(`${url}/__control/requests`)).json()) as Array<{ method: string; status: number | null }>;
    await post("/__control/hold", { method: "bootstrap.bootstrap" });
    const held = [1, 2].map(() => post("/api/method/quorvanta_core.api.bootstrap.bootstrap", {}));
    // Other methods answer meanwhile; the held ones are recorded, unanswered.
    expect((await post("/api/method/quorvanta_core.api.customer.search_customers_pos", { query: "" })).status).toBe(
      200,
    );
    await eventually(async () => expect((await requests()).filter((entry) => entry.status === null)).toHaveLength(2));

    await post("/__control/release", {});
    expect(await Promise.all(held.map(async (answer) => (await answer).status))).toEqual([200, 200]);
    // Released, the method holds no more.
    expect((await post("/api/method/quorvanta_core.api.bootstrap.bootstrap", {})).status).toBe(200);
    await post("/__control/reset", {});
  });

  it("puts a cashier provisioned with a setup code on the roster the bootstrap lists", async () => {
    await post("/__control/reset", {});
    const roster = async () => {
      const answer = await post("/api/method/quorvanta_core.api.bootstrap.bootstrap", {});
      const { message } = (await answer.json()) as { message: { cashiers: Array<{ name: string }> } };
      return message.cashiers.map((entry) => entry.name);
    };
    expect(await roster()).toEqual(["CSH-0001", "CSH-0002"]);
    for (let twice = 0; twice < 2; twice += 1) {
      const provisioned = await post("/api/method/quorvanta_core.api.cashier.provision", { setup_code: "CASH-12345" });
      expect(provisioned.status).toBe(200);
    }
    expect(await roster()).toEqual(["CSH-0001", "CSH-0002", "CSH-0003"]);
    await post("/__control/reset", {});
    expect(await roster()).toEqual(["CSH-0001", "CSH-0002"]);
  });

  it("activation codes decode to the server address and code", () => {
    const code = activationCodeFor("http://127.0.0.1:9/");
    expect(JSON.parse(Buffer.from(code, "base64").toString("latin1"))).toEqual({
      u: "http://127.0.0.1:9/",
      c: "ACT-TEST-0001",
    });
  });
});

describe("fake server with a state kept elsewhere", () => {
  let server: FakeServer | null = null;
  afterAll(() => server?.stop());

  it("starts from the given state, reports each answered change and resets to its own seed", async () => {
    // The test seed, taken from a first server, under two shop names.
    const probe = await startFakeServer();
    const seed = structuredClone(probe.state);
    await probe.stop();
    const seeded = (company: string) => (): FakeServerState => {
      const state = structuredClone(seed);
      state.bootstrap.outlet = { ...(state.bootstrap.outlet as object), company };
      return state;
    };

    const changes: string[] = [];
    server = await startFakeServer({
      createState: seeded("Seed Shop"),
      state: seeded("Saved Shop")(),
      onChange: (state) =>
        changes.push(`${(state.bootstrap.outlet as { company: string }).company}:${state.activations.length}`),
    });
    const call = (method: string, body: unknown) =>
      fetch(`${server!.url}/api/method/${method}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: seedAuthHeader() },
        body: JSON.stringify(body),
      });

    const bootstrap = (await (await call("bootstrap.bootstrap", {})).json()) as {
      message: { outlet: { company: string } };
    };
    expect(bootstrap.message.outlet.company).toBe("Saved Shop");
    expect((await call("device.activate", { activation_code: "ACT-TEST-0001", device_id: "d1" })).status).toBe(200);
    // A refusal changes nothing and reports nothing.
    expect((await call("device.activate", { activation_code: "NO-SUCH-CODE", device_id: "d1" })).status).toBe(417);
    server.reset();
    expect(changes).toEqual(["Saved Shop:0", "Saved Shop:1", "Seed Shop:0"]);
    expect(server.state.bootstrap.outlet).toMatchObject({ company: "Seed Shop" });
  });
});
