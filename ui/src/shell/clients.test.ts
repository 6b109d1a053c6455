// The thin service clients against the real shell, and the argument shapes
// of those that the stdio shell can't carry out (dialogs, updates, exiting).
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join as nodeJoin } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { getIdentifier, getVersion } from "./app";
import { save } from "./dialog";
import { httpFetch } from "./http";
import { setTransport } from "./invoke";
import { openPath, openUrl } from "./opener";
import { appDataDir, basename, isAbsolute, join, resolveDirectory } from "./path";
import { exit, relaunch } from "./process";
import { batchMessage, Database, runBatchMessage } from "./sql";
import { shellBinaryBuilt, shellVersion, startStdioShell, type StdioShell } from "./testing/stdio-shell";
import { checkForUpdate, downloadUpdate, installUpdate } from "./updater";
import { createClient, getStoreRecord, initializeVault, loadClient, saveStoreRecord, saveVault } from "./vault";

describe.skipIf(!shellBinaryBuilt())("service clients over the real shell", () => {
  let shell: StdioShell;
  beforeAll(() => {
    shell = startStdioShell();
  });
  afterAll(async () => {
    await shell.stop();
  });

  it("path: the application-data folder is the shell's own", async () => {
    await expect(resolveDirectory("appData")).resolves.toBe(shell.appDataDir);
    await expect(appDataDir()).resolves.toBe(shell.appDataDir);
    await expect(join(shell.appDataDir, "", "vault.hold")).resolves.toBe(`${shell.appDataDir}/vault.hold`);
    await expect(basename("/a/b/receipt.txt", ".txt")).resolves.toBe("receipt");
    await expect(isAbsolute("relative/x")).resolves.toBe(false);
  });

  it("app: version and identifier", async () => {
    await expect(getVersion()).resolves.toBe(shellVersion);
    await expect(getIdentifier()).resolves.toBe("com.quorvanta.pos");
  });

  it("http: refuses a scheme outside the granted scope", async () => {
    await expect(httpFetch({ url: "ftp://127.0.0.1/x" })).rejects.toBe(
      "url not allowed on the configured scope: ftp://127.0.0.1/x",
    );
  });

  it("opener: refuses what its scope does not allow, before launching anything", async () => {
    await expect(openUrl("file:///etc/passwd")).rejects.toBe("Not allowed to open url file:///etc/passwd");
    await expect(openPath("/etc/passwd")).rejects.toBe("Not allowed to open path /etc/passwd");
  });
});

// Two shells one after the other over one folder: its own suite, since each
// shell takes over invoke() while it runs.
describe.skipIf(!shellBinaryBuilt())("vault client over the real shell", () => {
  it("vault: a saved record comes back from the file in a new shell", async () => {
    const configHome = mkdtempSync(nodeJoin(tmpdir(), "qpos-vault-"));
    let own = startStdioShell({ configHome });
    try {
      mkdirSync(own.appDataDir, { recursive: true });
      const path = await join(own.appDataDir, "clients-test.hold");
      const secret = Uint8Array.from([0, 1, 127, 128, 255]);
      await initializeVault(path, "device-password");
      await createClient(path, "till");
      await saveStoreRecord(path, "till", "credentials", secret);
      await expect(getStoreRecord(path, "till", "credentials")).resolves.toEqual(secret);
      await expect(getStoreRecord(path, "till", "nothing")).resolves.toBeNull();
      await saveVault(path);
      await own.stop();

      own = startStdioShell({ configHome });
      await initializeVault(path, "device-password");
      await loadClient(path, "till");
      await expect(getStoreRecord(path, "till", "credentials")).resolves.toEqual(secret);
    } finally {
      await own.stop();
      rmSync(configHome, { recursive: true, force: true });
    }
  });
});

describe("commands and arguments of the window-only clients", () => {
  afterEach(() => setTransport(null));

  it.each<[string, () => Promise<unknown>, string, Record<string, unknown>]>([
    [
      "dialog save",
      () => save({ defaultPath: "printer.txt", filters: [{ name: "Text", extensions: ["txt"] }] }),
      "plugin:dialog|save",
      { options: { defaultPath: "printer.txt", filters: [{ name: "Text", extensions: ["txt"] }] } },
    ],
    ["updater check", () => checkForUpdate(), "plugin:updater|check", {}],
    ["updater download", () => downloadUpdate(3), "plugin:updater|download", { id: 3 }],
    ["updater install", () => installUpdate(4), "plugin:updater|install", { downloadId: 4 }],
    ["process exit", () => exit(), "plugin:process|exit", { code: 0 }],
    ["process restart", () => relaunch(), "plugin:process|restart", {}],
  ])("%s", async (_name, call, command, args) => {
    const sent: unknown[] = [];
    setTransport(async (message) => {
      sent.push(JSON.parse(message));
      return JSON.stringify({ ok: null });
    });
    await call();
    expect(sent).toEqual([{ cmd: command, args }]);
  });
});

describe("a batch written apart from the page's thread", () => {
  afterEach(() => setTransport(null));

  it("travels as Database.batch sends it and answers as it does", async () => {
    const statements = [
      { query: "DELETE FROM items" },
      { query: "INSERT INTO items (item_code, item_name) VALUES ($1, $2)", values: ["A", "Apple"] },
      { query: "INSERT INTO items (item_code, item_name) VALUES ($1, $2)", values: ["B", undefined] },
    ];
    const sent: string[] = [];
    setTransport(async (message) => {
      sent.push(message);
      return JSON.stringify({ ok: { rowsAffected: [2, 1, 1], lastInsertId: [0, 7, 8] } });
    });
    const direct = await new Database("sqlite:catalog.db").batch(statements);
    const written = batchMessage("sqlite:catalog.db", statements);
    const apart = await runBatchMessage(written);
    expect(sent).toEqual([written, written]);
    expect(JSON.parse(written)).toEqual({
      cmd: "plugin:sql|batch",
      args: {
        db: "sqlite:catalog.db",
        queries: ["DELETE FROM items", "INSERT INTO items (item_code, item_name) VALUES ($1, $2)"],
        statements: [
          [0, []],
          [1, ["A", "Apple"]],
          [1, ["B", null]],
        ],
      },
    });
    expect(apart).toEqual(direct);
    expect(apart[1]).toEqual({ rowsAffected: 1, lastInsertId: 7 });
  });
});
