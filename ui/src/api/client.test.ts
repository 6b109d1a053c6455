import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "@/shell/invoke";
import {
  ApiError,
  activateDevice,
  apiUrl,
  callApi,
  closeShift,
  completeSale,
  correctPaymentMethod,
  extractServerMessage,
  fetchBootstrap,
  findOpenQuotations,
  findReturnableSale,
  getApiBaseUrl,
  isApiError,
  openShift,
  postingDateTime,
  processReturn,
  provisionCashier,
  recordExpense,
  reportUpdateStatus,
  resetCashierPin,
  searchCustomers,
  setApiBaseUrl,
  stripHtml,
  tokenAuthHeader,
  uploadBackup,
  voidSale,
} from "./index";

/** A server message body as the server wraps it: a JSON text of a list of JSON texts. */
function serverMessages(...messages: unknown[]): string {
  return JSON.stringify(messages.map((message) => JSON.stringify(message)));
}

describe("stripHtml", () => {
  it.each([
    ["<b>Basmati Rice</b> is out of stock", "Basmati Rice is out of stock"],
    ["  \n plain words \t", "plain words"],
    ["Tom &amp; Jerry &lt;3 &#169;", "Tom & Jerry <3 ©"],
    ["<p>one</p><p>two</p>", "onetwo"],
    ["<br>", ""],
    ["", ""],
  ])("%j -> %j", (input, expected) => {
    expect(stripHtml(input)).toBe(expected);
  });

  it("gives the text unchanged when it can't be parsed", () => {
    vi.stubGlobal("DOMParser", undefined);
    try {
      expect(stripHtml("<b>kept</b>")).toBe("<b>kept</b>");
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("extractServerMessage", () => {
  it.each<[string, unknown, string | null]>([
    [
      "first message, markup stripped and trimmed",
      { _server_messages: serverMessages({ message: " <b>Rice</b> is out of stock " }, { message: "second" }) },
      "Rice is out of stock",
    ],
    ["second entry never read", { _server_messages: serverMessages({ title: "x" }, { message: "second" }) }, null],
    ["markup only keeps the empty text", { _server_messages: serverMessages({ message: "<br>" }) }, ""],
    ["empty message", { _server_messages: serverMessages({ message: "" }) }, null],
    ["no _server_messages", { exc_type: "ValidationError", message: "not read" }, null],
    ["empty _server_messages", { _server_messages: "" }, null],
    ["_server_messages not JSON", { _server_messages: "[oops" }, null],
    ["first entry not JSON", { _server_messages: JSON.stringify(["{oops"]) }, null],
    ["empty list", { _server_messages: "[]" }, null],
    ["no body", null, null],
    ["body not an object", "text", null],
  ])("%s", (_name, body, expected) => {
    expect(extractServerMessage(body)).toBe(expected);
  });
});

describe("postingDateTime", () => {
  it.each([
    [new Date(2025, 2, 7, 9, 5, 3), "2025-03-07", "09:05:03"],
    [new Date(2024, 11, 31, 23, 59, 59), "2024-12-31", "23:59:59"],
    [new Date(2025, 0, 1, 0, 0, 0), "2025-01-01", "00:00:00"],
  ])("%s", (moment, date, time) => {
    expect(postingDateTime(moment)).toEqual({ posting_date: date, posting_time: time });
  });

  it("writes the year as it is", () => {
    const moment = new Date(2025, 5, 2, 8, 0, 0);
    moment.setFullYear(999);
    expect(postingDateTime(moment).posting_date).toBe("999-06-02");
  });

  it("defaults to now", () => {
    expect(postingDateTime().posting_date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });
});

describe("addresses and authorisation", () => {
  afterEach(() => setApiBaseUrl("http://127.0.0.1:8000"));

  it("drops every trailing slash of the base", () => {
    setApiBaseUrl("https://shop.example.com:8443///");
    expect(getApiBaseUrl()).toBe("https://shop.example.com:8443");
    setApiBaseUrl("https://shop.example.com");
    expect(getApiBaseUrl()).toBe("https://shop.example.com");
  });

  it("apiUrl appends the path as given, or gives null", () => {
    setApiBaseUrl("https://shop.example.com/");
    expect(apiUrl("/files/rice.png")).toBe("https://shop.example.com/files/rice.png");
    expect(apiUrl("files/rice.png")).toBe("https://shop.example.comfiles/rice.png");
    expect(apiUrl("")).toBeNull();
    expect(apiUrl(null)).toBeNull();
  });

  it("tokenAuthHeader is 'token key:secret'", () => {
    expect(tokenAuthHeader("k1", "s:2")).toBe("token k1:s:2");
  });

  it("ApiError carries its name and status", () => {
    const error = new ApiError("Nope", 417);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe("ApiError");
    expect(error.httpStatus).toBe(417);
    expect(isApiError(error)).toBe(true);
    expect(isApiError("error sending request")).toBe(false);
  });
});

interface SentFetch {
  url: string;
  method: string;
  headers: Array<[string, string]>;
  body: string;
  connectTimeout: number;
}

/** Stands in for the shell's HTTP service: records the fetch and answers `reply`. */
function answerFetches(reply: { status: number; body: string }): SentFetch[] {
  const sent: SentFetch[] = [];
  setTransport(async (message) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: SentFetch };
    expect(cmd).toBe("plugin:http|fetch");
    sent.push(args);
    return JSON.stringify({ ok: { statusText: "", url: args.url, headers: [], ...reply } });
  });
  return sent;
}

describe("callApi answers", () => {
  afterEach(() => setTransport(null));

  it.each<[string, { status: number; body: string }, string, number]>([
    [
      "417 with a server message",
      { status: 417, body: JSON.stringify({ _server_messages: serverMessages({ message: "<b>X</b> refused" }) }) },
      "X refused",
      417,
    ],
    ["417 without one", { status: 417, body: JSON.stringify({ exc: "boom" }) }, "Something went wrong (417).", 417],
    [
      "500 with HTML",
      { status: 500, body: "<html><body>Internal Server Error</body></html>" },
      "Something went wrong (500).",
      500,
    ],
    ["404 with an empty body", { status: 404, body: "" }, "Something went wrong (404).", 404],
    ["302 is outside 2xx too", { status: 302, body: "" }, "Something went wrong (302).", 302],
    ["501 without one", { status: 501, body: "" }, "Something went wrong (501).", 501],
    [
      "503 with a server message",
      {
        status: 503,
        body: JSON.stringify({ _server_messages: serverMessages({ message: "Site is under maintenance" }) }),
      },
      "Site is under maintenance",
      503,
    ],
  ])("%s is an ApiError", async (_name, reply, message, status) => {
    answerFetches(reply);
    const failure = await callApi("m", {}).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ApiError);
    expect(failure).toMatchObject({ message, httpStatus: status });
  });

  it.each<[string, { status: number; body: string }]>([
    ["502 with a proxy's HTML page", { status: 502, body: "<html><body><h1>502 Bad Gateway</h1></body></html>" }],
    ["503 with an empty body", { status: 503, body: "" }],
    ["504 with JSON but no server message", { status: 504, body: JSON.stringify({ exc_type: "Timeout" }) }],
    ["503 with an unusable server message", { status: 503, body: JSON.stringify({ _server_messages: "[oops" }) }],
  ])("%s counts as not reaching the server", async (_name, reply) => {
    answerFetches(reply);
    const failure = await callApi("m", {}).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(isApiError(failure)).toBe(false);
    expect(failure).toMatchObject({ message: `The server could not be reached (${reply.status}).` });
  });

  it("a 2xx answer that is not JSON is not an ApiError", async () => {
    answerFetches({ status: 200, body: "<html>login</html>" });
    const failure = await callApi("m", {}).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(ApiError);
  });

  it("a 2xx answer gives its message member, absent when missing", async () => {
    answerFetches({ status: 200, body: JSON.stringify({ message: { name: "S1" } }) });
    await expect(callApi("m", {})).resolves.toEqual({ name: "S1" });
    answerFetches({ status: 201, body: JSON.stringify({ other: 1 }) });
    await expect(callApi("m", {})).resolves.toBeUndefined();
  });

  it("sends POST JSON with the connect time-out, leaving out undefined and keeping null", async () => {
    setApiBaseUrl("https://shop.example.com/");
    const sent = answerFetches({ status: 200, body: "{}" });
    await callApi("quorvanta_core.api.x.y", { a: undefined, b: null, c: 1 }, "token k:s");
    await callApi("quorvanta_core.api.x.y", {});
    expect(sent[0]).toEqual({
      url: "https://shop.example.com/api/method/quorvanta_core.api.x.y",
      method: "POST",
      headers: [
        ["Content-Type", "application/json"],
        ["Authorization", "token k:s"],
      ],
      body: '{"b":null,"c":1}',
      connectTimeout: 8000,
    });
    expect(sent[1]?.headers).toEqual([["Content-Type", "application/json"]]);
    setApiBaseUrl("http://127.0.0.1:8000");
  });
});

describe("the sixteen methods' requests", () => {
  afterEach(() => setTransport(null));
  const credentials = { apiKey: "key", apiSecret: "secret" };
  const sale = {
    client_transaction_id: "sale-1",
    posting_date: "2025-03-07",
    posting_time: "09:05:03",
    cashier: "CSH-0002",
    items: [{ item_code: "A", qty: 2.5, rate: 40, discount_percentage: 0 }],
    payments: [{ mode_of_payment: "Cash", amount: 100 }],
    shift: "POS-SHIFT-0001",
  };
  const returnBody = {
    client_transaction_id: "ret-1",
    original_invoice: "SINV-1",
    posting_date: "2025-03-07",
    posting_time: "09:05:03",
    cashier: "C",
    lines: [{ item_code: "A", qty: 1 }],
    refund_payments: [{ mode_of_payment: "Cash", amount: 40 }],
    approved_by: "M",
  };
  const fix = {
    client_transaction_id: "fix-1",
    original_invoice: "SINV-1",
    cashier: "C",
    approved_by: "M",
    wrong_mode_of_payment: "Cash",
    correct_mode_of_payment: "Card",
    amount: 40,
  };
  const expense = {
    client_transaction_id: "exp-1",
    shift: "S",
    cashier: "C",
    approved_by: "M",
    category: "Utilities",
    amount: 12.5,
    description: "Bulbs",
    expense_time: "2025-03-07T09:05:00.000Z",
  };

  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    [
      "activate, all members",
      () => activateDevice({ activationCode: "c", deviceId: "d", deviceName: "Till 1", appVersion: "0.1.18" }),
      "device.activate",
      { activation_code: "c", device_id: "d", device_name: "Till 1", app_version: "0.1.18" },
    ],
    [
      "activate, blank name and no version",
      () => activateDevice({ activationCode: "c", deviceId: "d", deviceName: "   ", appVersion: null }),
      "device.activate",
      { activation_code: "c", device_id: "d" },
    ],
    [
      "activate, empty name and empty version",
      () => activateDevice({ activationCode: "c", deviceId: "d", deviceName: "", appVersion: "" }),
      "device.activate",
      { activation_code: "c", device_id: "d" },
    ],
    [
      "provision",
      () => provisionCashier({ ...credentials, setupCode: "CASH-12345" }),
      "cashier.provision",
      { setup_code: "CASH-12345" },
    ],
    [
      "reset pin",
      () => resetCashierPin({ ...credentials, setupCode: "RST1-11111" }),
      "cashier.reset_pin",
      { setup_code: "RST1-11111" },
    ],
    [
      "update status",
      () => reportUpdateStatus(credentials, "up to date (0.1.18)"),
      "device.report_update_status",
      { status: "up to date (0.1.18)" },
    ],
    [
      "bootstrap with version",
      () => fetchBootstrap({ ...credentials, appVersion: "0.1.18" }),
      "bootstrap.bootstrap",
      { app_version: "0.1.18" },
    ],
    [
      "bootstrap without version",
      () => fetchBootstrap({ ...credentials, appVersion: null }),
      "bootstrap.bootstrap",
      {},
    ],
    ["sale, payload as given", () => completeSale(credentials, sale), "sales.complete_sale", sale],
    [
      "customers, trimmed",
      () => searchCustomers(credentials, " 0300123 "),
      "customer.search_customers_pos",
      { query: "0300123" },
    ],
    [
      "quotations, empty search left out",
      () => findOpenQuotations(credentials, ""),
      "quotation.find_open_quotations",
      {},
    ],
    [
      "quotations, blanks sent as typed",
      () => findOpenQuotations(credentials, "  "),
      "quotation.find_open_quotations",
      { search: "  " },
    ],
    [
      "quotations, as typed",
      () => findOpenQuotations(credentials, " Ham "),
      "quotation.find_open_quotations",
      { search: " Ham " },
    ],
    [
      "returnable sale, trimmed",
      () => findReturnableSale(credentials, " SINV-1 "),
      "returns.find_returnable_sale",
      { query: "SINV-1" },
    ],
    [
      "return with reason",
      () => processReturn(credentials, { ...returnBody, reason: "wrong size" }),
      "returns.process_return",
      { ...returnBody, reason: "wrong size" },
    ],
    [
      "return, blank reason left out",
      () => processReturn(credentials, { ...returnBody, reason: "  " }),
      "returns.process_return",
      returnBody,
    ],
    [
      "void",
      () =>
        voidSale(credentials, {
          client_transaction_id: "v1",
          original_invoice: "SINV-1",
          cashier: "C",
          approved_by: "M",
          reason: "duplicate",
        }),
      "corrections.void_sale",
      { client_transaction_id: "v1", original_invoice: "SINV-1", cashier: "C", approved_by: "M", reason: "duplicate" },
    ],
    [
      "payment fix with reason",
      () => correctPaymentMethod(credentials, { ...fix, reason: "paid by card" }),
      "corrections.correct_payment_method",
      { ...fix, reason: "paid by card" },
    ],
    [
      "payment fix, empty reason left out",
      () => correctPaymentMethod(credentials, { ...fix, reason: "" }),
      "corrections.correct_payment_method",
      fix,
    ],
    [
      "open shift",
      () =>
        openShift(credentials, {
          client_transaction_id: "s1",
          cashier: "C",
          opening_float: 0,
          opening_time: "2025-03-07T09:05:00.000Z",
        }),
      "shift.open_shift",
      { client_transaction_id: "s1", cashier: "C", opening_float: 0, opening_time: "2025-03-07T09:05:00.000Z" },
    ],
    [
      "close shift, all members",
      () =>
        closeShift(credentials, {
          client_transaction_id: "c1",
          shift: "S",
          counted_cash: 150.5,
          closing_note: "ok",
          closed_by: "M",
          closing_time: "2025-03-07T18:00:00.000Z",
        }),
      "shift.close_shift",
      {
        client_transaction_id: "c1",
        shift: "S",
        counted_cash: 150.5,
        closing_note: "ok",
        closed_by: "M",
        closing_time: "2025-03-07T18:00:00.000Z",
      },
    ],
    [
      "close shift, absent members left out",
      () =>
        closeShift(credentials, {
          client_transaction_id: "c1",
          shift: "S",
          counted_cash: 0,
          closing_note: null,
          closed_by: null,
        }),
      "shift.close_shift",
      { client_transaction_id: "c1", shift: "S", counted_cash: 0 },
    ],
    ["expense", () => recordExpense(credentials, expense), "expenses.record_expense", expense],
    [
      "backup with version",
      () => uploadBackup(credentials, { trigger: "Scheduled", payload_base64: "H4sI", app_version: "0.1.18" }),
      "backup.upload_backup",
      { trigger: "Scheduled", payload_base64: "H4sI", app_version: "0.1.18" },
    ],
    [
      "backup without version",
      () => uploadBackup(credentials, { trigger: "Shift Close", payload_base64: "H4sI", app_version: null }),
      "backup.upload_backup",
      { trigger: "Shift Close", payload_base64: "H4sI" },
    ],
  ])("%s", async (_name, call, method, body) => {
    // Enough of an answer for the methods that need theirs to name what was issued.
    const issued = { api_key: "k", api_secret: "s", cashier: "CSH-1" };
    const sent = answerFetches({ status: 200, body: JSON.stringify({ message: issued }) });
    await call();
    expect(sent).toHaveLength(1);
    expect(sent[0]?.url).toBe(`http://127.0.0.1:8000/api/method/quorvanta_core.api.${method}`);
    expect(JSON.parse(sent[0]?.body ?? "")).toEqual(body);
    const authorization = sent[0]?.headers.find(([name]) => name === "Authorization")?.[1];
    expect(authorization).toBe(method === "device.activate" ? undefined : "token key:secret");
  });

  it("sends the sale's members in the payload's order, shift last", async () => {
    const sent = answerFetches({ status: 200, body: JSON.stringify({ message: { sales_invoice: "SINV-2" } }) });
    await expect(completeSale(credentials, sale)).resolves.toEqual({ sales_invoice: "SINV-2" });
    expect(Object.keys(JSON.parse(sent[0]?.body ?? "{}"))).toEqual(Object.keys(sale));
  });
});
