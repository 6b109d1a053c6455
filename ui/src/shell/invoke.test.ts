import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "./invoke";

function installShell(answer: (message: string) => unknown) {
  window.webkit = {
    messageHandlers: { qpos: { postMessage: async (message: string) => answer(message) } },
  };
}

describe("invoke", () => {
  afterEach(() => {
    delete window.webkit;
  });

  it("sends the command with its arguments and resolves with the reply value", async () => {
    let sent = "";
    installShell((message) => {
      sent = message;
      return JSON.stringify({ ok: { id: 7 } });
    });
    await expect(invoke("get_or_create_device_id", { a: 1 })).resolves.toEqual({ id: 7 });
    expect(JSON.parse(sent)).toEqual({ cmd: "get_or_create_device_id", args: { a: 1 } });
  });

  it("resolves null replies and defaults the arguments to an empty object", async () => {
    let sent = "";
    installShell((message) => {
      sent = message;
      return JSON.stringify({ ok: null });
    });
    await expect(invoke("open_cash_drawer")).resolves.toBeNull();
    expect(JSON.parse(sent).args).toEqual({});
  });

  it("rejects with the plain error text", async () => {
    installShell(() => JSON.stringify({ error: "Command nope not found" }));
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it.each([
    ["a short reply", 10],
    ["a reply long enough to be read in a task of its own", 300_000],
  ])("reads %s sent as UTF-8 bytes the same as sent as text", async (_name, length) => {
    const value = { text: "ü€ · 3×SKU010 ".repeat(Math.ceil(length / 15)).slice(0, length) };
    const envelope = JSON.stringify({ ok: value });
    installShell(() => new TextEncoder().encode(envelope));
    await expect(invoke("plugin:http|fetch")).resolves.toEqual(value);
    installShell(() => envelope);
    await expect(invoke("plugin:http|fetch")).resolves.toEqual(value);
  });

  it("sends a long message as its UTF-8 bytes and a short one as text", async () => {
    const sent: unknown[] = [];
    window.webkit = {
      messageHandlers: {
        qpos: {
          postMessage: async (message: string | Uint8Array) => {
            sent.push(message);
            return JSON.stringify({ ok: true });
          },
        },
      },
    };
    const names = Array.from({ length: 20_000 }, (_, i) => `Tee ${i} ü€`);
    await invoke("plugin:sql|batch", { names });
    await invoke("get_printer_settings");
    expect(ArrayBuffer.isView(sent[0])).toBe(true);
    const decoded = JSON.parse(new TextDecoder().decode(sent[0] as Uint8Array)) as { args: { names: string[] } };
    expect(decoded.args.names).toEqual(names);
    expect(sent[1]).toBe(JSON.stringify({ cmd: "get_printer_settings", args: {} }));
  });

  it("rejects with the error text of a reply sent as bytes", async () => {
    installShell(() => new TextEncoder().encode(JSON.stringify({ error: "request cancelled" })));
    await expect(invoke("plugin:http|fetch")).rejects.toBe("request cancelled");
  });

  it("rejects plainly when there is no shell", async () => {
    await expect(invoke("x")).rejects.toBe("The till's shell is not available.");
  });
});
