import { afterEach, describe, expect, it } from "vitest";
import { MESSAGE_PART, callMessage, invoke, invokeMessageDone, invokeUnread } from "./invoke";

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
    ["a short reply", 10, 3],
    ["a reply long enough to be read in a task of its own", 300_000, 7],
  ])("reads %s sent in parts the same as sent whole", async (_name, length, parts) => {
    const value = { text: "ü€ · 3×SKU010 ".repeat(Math.ceil(length / 15)).slice(0, length) };
    const envelope = JSON.stringify({ ok: value });
    const size = Math.ceil(envelope.length / parts);
    installShell(() => Array.from({ length: parts }, (_, i) => envelope.slice(i * size, (i + 1) * size)));
    await expect(invoke("plugin:http|fetch")).resolves.toEqual(value);
    installShell(() => envelope);
    await expect(invoke("plugin:http|fetch")).resolves.toEqual(value);
  });

  it("rejects with the error text of a reply sent in parts", async () => {
    const envelope = JSON.stringify({ error: "request cancelled" });
    installShell(() => [envelope.slice(0, 5), envelope.slice(5)]);
    await expect(invoke("plugin:http|fetch")).rejects.toBe("request cancelled");
  });

  it("takes a long reply the shell holds part by part, in order, as the same value", async () => {
    const value = { text: "ü€ · 3×SKU010 ".repeat(20_000) };
    const envelope = JSON.stringify({ ok: value });
    const parts = [envelope.slice(0, 100), envelope.slice(100, 200_000), envelope.slice(200_000)];
    const asked: unknown[] = [];
    window.webkit = {
      messageHandlers: {
        qpos: { postMessage: async () => ({ reply: 4, parts: parts.length }) },
        qpos_reply: {
          postMessage: async (reply: string | number) => {
            asked.push(reply);
            return parts[asked.length - 1];
          },
        },
      },
    };
    await expect(invoke("plugin:http|fetch")).resolves.toEqual(value);
    expect(asked).toEqual([4, 4, 4]);
  });

  it("hands a held reply unread to its sink part by part as each comes, and a short one whole", async () => {
    const parts = ['{"ok":', '"a long', ' text"}'];
    const seen: string[] = [];
    const inSinkWhenAsked: number[] = [];
    window.webkit = {
      messageHandlers: {
        qpos: { postMessage: async () => ({ reply: 9, parts: parts.length }) },
        qpos_reply: {
          postMessage: async () => {
            inSinkWhenAsked.push(seen.length);
            return parts[inSinkWhenAsked.length - 1];
          },
        },
      },
    };
    await invokeUnread("plugin:http|fetch", {}, (part) => seen.push(part));
    expect(seen).toEqual(parts);
    // Each part was in the sink before the next one was asked for.
    expect(inSinkWhenAsked).toEqual([0, 1, 2]);

    const whole: string[] = [];
    installShell(() => '{"ok":1}');
    await invokeUnread("plugin:http|fetch", {}, (part) => whole.push(part));
    expect(whole).toEqual(['{"ok":1}']);
  });

  it.each([
    ["accepted, held in parts", ['{"ok":{"rowsAffected":[1,', "1,1],", '"lastInsertId":[4,5,6]}}'], undefined],
    ["accepted, whole", ['{"ok":null}'], undefined],
    ["refused, whole", ['{"error":"database is locked"}'], "database is locked"],
    ["refused, held in parts", ['{"err', 'or":"database ', 'is locked"}'], "database is locked"],
  ])("answers a call's outcome without its value: %s", async (_name, parts, refusal) => {
    const asked: unknown[] = [];
    window.webkit = {
      messageHandlers: {
        qpos: {
          postMessage: async () => (parts.length === 1 ? parts[0] : { reply: 3, parts: parts.length }),
        },
        qpos_reply: {
          postMessage: async (reply: string | number) => {
            asked.push(reply);
            return parts[asked.length - 1];
          },
        },
      },
    };
    const done = invokeMessageDone('{"cmd":"plugin:sql|batch","args":{}}');
    if (refusal === undefined) await expect(done).resolves.toBeUndefined();
    else await expect(done).rejects.toBe(refusal);
    // Every part held was taken, so the shell lets go of the reply.
    expect(asked).toHaveLength(parts.length === 1 ? 0 : parts.length);
  });

  it("sends a long call in parts, never halving a letter, and the calls after it behind it", async () => {
    // A letter beyond the basic plane (two UTF-16 units) where the first part would end.
    const head = callMessage("plugin:sql|batch", { text: "" }).indexOf('""') + 1;
    const text = "a".repeat(MESSAGE_PART - head - 1) + "😀".repeat(600_000);
    const whole = Math.ceil(callMessage("plugin:sql|batch", { text }).length / MESSAGE_PART);
    const arrived: string[] = [];
    let gathered: string[] = [];
    window.webkit = {
      messageHandlers: {
        qpos: {
          postMessage: async (message: string | number) => {
            if (typeof message === "string") {
              arrived.push(JSON.parse(message).cmd as string);
              return JSON.stringify({ ok: "short" });
            }
            const call = JSON.parse(gathered.join("")) as { cmd: string; args: { text: string } };
            arrived.push(`${call.cmd} in ${message} parts`);
            expect(message).toBe(gathered.length);
            gathered = [];
            return JSON.stringify({ ok: call.args.text.length });
          },
        },
        qpos_part: {
          postMessage: async (part: string | number) => {
            const piece = String(part);
            expect(piece.length).toBeLessThanOrEqual(MESSAGE_PART);
            const first = piece.charCodeAt(0);
            expect(first >= 0xdc00 && first <= 0xdfff).toBe(false);
            gathered.push(piece);
            return null;
          },
        },
      },
    };
    const long = invoke("plugin:sql|batch", { text });
    const after = invoke("get_printer_settings");
    await expect(long).resolves.toBe(text.length);
    await expect(after).resolves.toBe("short");
    // The first part ends a unit early, which may take one part more.
    expect([`plugin:sql|batch in ${whole} parts`, `plugin:sql|batch in ${whole + 1} parts`]).toContain(arrived[0]);
    expect(arrived[1]).toBe("get_printer_settings");
  });

  it("answers a long call with the refusal of its part and sends no more of it", async () => {
    const parts: string[] = [];
    const refusal = JSON.stringify({ error: "This call is too large for the till to take (3 MB; at most 160 MB)." });
    window.webkit = {
      messageHandlers: {
        qpos: { postMessage: async () => JSON.stringify({ ok: "next" }) },
        qpos_part: {
          postMessage: async (part: string | number) => {
            parts.push(String(part));
            return parts.length === 2 ? refusal : null;
          },
        },
      },
    };
    await expect(invoke("plugin:sql|batch", { text: "x".repeat(3 * 1024 * 1024) })).rejects.toBe(
      "This call is too large for the till to take (3 MB; at most 160 MB).",
    );
    expect(parts).toHaveLength(2);
    await expect(invoke("get_printer_settings")).resolves.toBe("next");
  });

  it("rejects plainly when there is no shell", async () => {
    await expect(invoke("x")).rejects.toBe("The till's shell is not available.");
  });
});
