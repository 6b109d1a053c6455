import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  realpathSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { describe, it } from "node:test";
import { tillBinary } from "./harness.mjs";

/**
 * Sends request lines to `--stdio-bridge` and collects one reply per line, as
 * text. Without `configHome` it runs in a fresh configuration folder of its own.
 */
async function exchangeText(lines, configHome = undefined) {
  const home = configHome ?? mkdtempSync(join(tmpdir(), "qpos-stdio-"));
  try {
    const child = spawn(tillBinary, ["--stdio-bridge"], {
      env: { ...process.env, XDG_CONFIG_HOME: home, DISPLAY: "" },
      stdio: ["pipe", "pipe", "inherit"],
    });
    let output = "";
    child.stdout.on("data", (chunk) => {
      output += chunk;
    });
    child.stdin.end(lines.map((line) => (typeof line === "string" ? line : JSON.stringify(line))).join("\n") + "\n");
    const code = await new Promise((done) => child.on("close", done));
    assert.equal(code, 0);
    return output.trim().split("\n");
  } finally {
    if (!configHome) rmSync(home, { recursive: true, force: true });
  }
}

/** Sends request lines to `--stdio-bridge` and collects one parsed reply per line. */
async function exchange(lines, configHome = undefined) {
  return (await exchangeText(lines, configHome)).map((line) => JSON.parse(line));
}

describe("the stdio bridge", () => {
  it("answers own commands one reply a line, in arrival order, without a window", async () => {
    const replies = await exchange([
      { id: 1, cmd: "nope", args: {} },
      { id: 2, cmd: "print_receipt", args: { nodes: [] } },
      { id: 3, cmd: "verify_cashier_pin", args: { cashierRecordName: 5, pin: 5 } },
    ]);
    assert.deepEqual(replies, [
      { id: 1, error: "Command nope not found" },
      {
        id: 2,
        error:
          "invalid args `openDrawer` for command `print_receipt`: command print_receipt missing required key openDrawer",
      },
      {
        id: 3,
        error:
          "invalid args `cashierRecordName` for command `verify_cashier_pin`: invalid type: integer `5`, expected a string",
      },
    ]);
  });

  it("puts service commands through the grant test", async () => {
    const replies = await exchange([
      { id: "a", cmd: "plugin:vault|remove_store_record", args: {} },
      { id: "b", cmd: "plugin:fs|read_file", args: {} },
    ]);
    assert.deepEqual(replies, [
      { id: "a", error: "Command plugin:vault|remove_store_record not allowed by ACL" },
      { id: "b", error: "Command plugin:fs|read_file not allowed by ACL" },
    ]);
  });

  it("removes temporaries that killed writers left, and only those, when it starts", async () => {
    const home = mkdtempSync(join(tmpdir(), "qpos-stdio-"));
    const appData = join(home, "com.quorvanta.pos");
    const abandonedUpdate = join(dirname(realpathSync(tillBinary)), ".quorvanta-pos.update-e2eOld");
    const hourAgo = new Date(Date.now() - 3600 * 1000);
    const plant = (path, old) => {
      writeFileSync(path, "half-written");
      if (old) utimesSync(path, hourAgo, hourAgo);
    };
    try {
      mkdirSync(appData);
      plant(join(appData, ".printer_settings.json.2718281.tmp"), true);
      plant(join(appData, ".cashier_auth.json.3141592.tmp"), false); // its writer may be about to lock it
      plant(join(appData, "printer_settings.json.2718281.tmp"), true); // not our naming
      plant(abandonedUpdate, true);
      const replies = await exchange([{ id: 1, cmd: "get_printer_settings", args: {} }], home);
      assert.deepEqual(replies, [{ id: 1, ok: null }]);
      assert.deepEqual(readdirSync(appData).sort(), [
        ".cashier_auth.json.3141592.tmp",
        "printer_settings.json.2718281.tmp",
      ]);
      assert.equal(existsSync(abandonedUpdate), false);
    } finally {
      rmSync(abandonedUpdate, { force: true });
      rmSync(home, { recursive: true, force: true });
    }
  });

  it("answers a line that is not a request with an error and goes on", async () => {
    const replies = await exchange(["not json", { id: 9, cmd: "nope" }]);
    assert.equal(replies.length, 2);
    assert.equal(replies[0].id, null);
    assert.match(replies[0].error, /^invalid request/);
    assert.deepEqual(replies[1], { id: 9, error: "Command nope not found" });
  });
  it("echoes an id too large for a double exactly as sent", async () => {
    const id = "123456789012345678901234567890";
    const replies = await exchangeText([`{"id":${id},"cmd":"nope"}`, `{"id":2.50e+2,"cmd":"nope"}`]);
    assert.deepEqual(replies, [
      `{"id":${id},"error":"Command nope not found"}`,
      `{"id":2.50e+2,"error":"Command nope not found"}`,
    ]);
  });

  it("refuses nesting beyond the limit wherever it is and goes on", async () => {
    const deep = "[".repeat(100000) + "]".repeat(100000);
    const replies = await exchange([
      `{"id":1,"cmd":"plugin:sql|load","args":{"db":"sqlite:x.db","unused":${deep}}}`,
      `{"id":2,"cmd":"print_receipt","args":{"nodes":${deep}}}`,
      `{"id":${deep},"cmd":"nope"}`,
      { id: 4, cmd: "nope" },
    ]);
    const refused = "invalid request: nested deeper than 128 levels";
    assert.deepEqual(replies, [
      { id: 1, error: refused },
      { id: 2, error: refused },
      { id: null, error: refused },
      { id: 4, error: "Command nope not found" },
    ]);
  });

  it("answers SQL text holding a NUL and then ends with its input", async () => {
    const replies = await exchange([
      { id: 1, cmd: "plugin:sql|load", args: { db: "sqlite:x.db" } },
      { id: 2, cmd: "plugin:sql|execute", args: { db: "sqlite:x.db", query: "SELECT 1;\u0000" } },
      { id: 3, cmd: "plugin:sql|select", args: { db: "sqlite:x.db", query: "SELECT 1 AS one" } },
    ]);
    assert.deepEqual(replies, [
      { id: 1, ok: "sqlite:x.db" },
      { id: 2, error: "SQL text must not contain a NUL character" },
      { id: 3, ok: [{ one: 1 }] },
    ]);
  });
});
