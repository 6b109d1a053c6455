// Test tooling for the access screens: an in-memory stand-in for the shell
// behind invoke(), with the commands these screens use. Tests that need the
// real shell use startStdioShell instead.
import { setTransport } from "@/shell/invoke";
import { forgetCredentialVault, type DeviceCredentials } from "./credentials";

/** The till's server credentials as the access screens' tests give them. */
export const testCredentials: DeviceCredentials = {
  deviceRecordName: "POS-DEV-1",
  apiKey: "key",
  apiSecret: "secret",
  posProfile: "Main Street",
  serverUrl: "http://shop.test",
};

type Handler = (args: Record<string, unknown>) => unknown;

export interface StoredCashier {
  cashier_record_name: string;
  display_name: string;
  role: string;
  pos_role: string;
  pin: string;
}

/** A server answer: a status and a JSON body, or a text the HTTP service fails with. */
export type ServerAnswer =
  { status: number; body: unknown } | { status: number; rawBody: string } | { unreachable: string };

export interface FakeShell {
  /** Every command called, in order, with its arguments. */
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** Records of the vault, by key; `saved` are those written to the file. */
  vault: { records: Map<string, Uint8Array>; saved: Map<string, Uint8Array> | null };
  cashiers: StoredCashier[];
  /** Replaces one command's body; throw a string to fail it. */
  on(cmd: string, handler: Handler): void;
  /** Answers a server method (the last part of its path, e.g. "device.activate"). */
  answer(method: string, answer: ServerAnswer | (() => ServerAnswer | Promise<ServerAnswer>)): void;
  /** The names of the server methods called, in order. */
  serverCalls(): string[];
  stop(): void;
}

export function serverMessageBody(message: string): unknown {
  return { _server_messages: JSON.stringify([JSON.stringify({ message })]) };
}

export function startFakeShell(): FakeShell {
  forgetCredentialVault();
  const calls: FakeShell["calls"] = [];
  const vault: FakeShell["vault"] = { records: new Map(), saved: null };
  const cashiers: StoredCashier[] = [];
  // The server's own address answers, as that of a server that is up does.
  const server = new Map<string, () => ServerAnswer | Promise<ServerAnswer>>([
    ["/", () => ({ status: 404, rawBody: "Not found" })],
  ]);
  // A method's short name ("cashier.provision"), or the path of another request ("/").
  const methodOf = (url: string) =>
    url.includes("/api/method/")
      ? url.slice(url.lastIndexOf(".", url.lastIndexOf(".") - 1) + 1)
      : new URL(url).pathname;

  const handlers = new Map<string, Handler>([
    ["get_or_create_device_id", () => "dev-1"],
    ["plugin:path|resolve_directory", () => "/data/com.quorvanta.pos"],
    ["plugin:path|join", (args) => (args.paths as string[]).join("/")],
    ["plugin:app|version", () => "0.1.18"],
    ["plugin:vault|initialize", () => null],
    [
      "plugin:vault|load_client",
      () => {
        if (vault.saved === null) throw "client device-credentials not found";
        return null;
      },
    ],
    ["plugin:vault|create_client", () => null],
    [
      "plugin:vault|get_store_record",
      (args) => {
        const value = vault.records.get(args.key as string);
        return value === undefined ? null : Array.from(value);
      },
    ],
    [
      "plugin:vault|save_store_record",
      (args) => {
        vault.records.set(args.key as string, Uint8Array.from(args.value as number[]));
        return null;
      },
    ],
    [
      "plugin:vault|save",
      () => {
        vault.saved = new Map(vault.records);
        return null;
      },
    ],
    ["list_local_cashiers", () => cashiers.map(({ pin: _pin, ...listed }) => listed)],
    [
      "verify_cashier_pin",
      (args) => cashiers.find((cashier) => cashier.cashier_record_name === args.cashierRecordName)?.pin === args.pin,
    ],
    [
      "set_cashier_pin",
      (args) => {
        const at = cashiers.findIndex((c) => c.cashier_record_name === args.cashierRecordName);
        if (at >= 0) cashiers.splice(at, 1);
        cashiers.push({
          cashier_record_name: args.cashierRecordName as string,
          display_name: args.displayName as string,
          role: args.role as string,
          pos_role: args.posRole as string,
          pin: args.pin as string,
        });
        return null;
      },
    ],
    [
      "plugin:http|fetch",
      async (args) => {
        const method = methodOf(args.url as string);
        const respond = server.get(method);
        if (!respond) throw `no answer set for ${method}`;
        const answer = await respond();
        if ("unreachable" in answer) throw answer.unreachable;
        return {
          status: answer.status,
          statusText: "",
          url: args.url,
          headers: [],
          body: "rawBody" in answer ? answer.rawBody : JSON.stringify(answer.body),
        };
      },
    ],
  ]);

  setTransport(async (message) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    calls.push({ cmd, args });
    const handler = handlers.get(cmd);
    try {
      if (!handler) throw `Command ${cmd} not found`;
      return JSON.stringify({ ok: (await handler(args)) ?? null });
    } catch (error) {
      return JSON.stringify({ error: String(error) });
    }
  });

  return {
    calls,
    vault,
    cashiers,
    on: (cmd, handler) => handlers.set(cmd, handler),
    answer: (method, answer) => server.set(method, typeof answer === "function" ? answer : () => answer),
    serverCalls: () =>
      calls.filter((call) => call.cmd === "plugin:http|fetch").map((call) => methodOf(call.args.url as string)),
    stop() {
      setTransport(null);
      forgetCredentialVault();
    },
  };
}

/** A promise with its settle functions, to hold a call open. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((done, failed) => {
    resolve = done;
    reject = failed;
  });
  return { promise, resolve, reject };
}
