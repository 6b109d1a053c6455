// Backups over the real shell's database and HTTP service against the
// business-server test double: what is uploaded, when, and what is stored.
import { gunzipSync } from "node:zlib";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError, fetchBootstrap, setApiBaseUrl, type BootstrapResponse } from "@/api";
import { markSaleFailed, markSaleSynced } from "@/data";
import { atTime, clearTables, insertQueuedSale, replaceCatalog, rowsOf, withShell } from "@/data/testing";
import { Database } from "@/shell/sql";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { SEED_DEVICE, startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import {
  LAST_BACKUP_KEY,
  backupIfDue,
  hoursSinceLastBackup,
  runBackup,
  startShiftCloseBackup,
  type BackupPayload,
} from "./backup";
import { UPKEEP_INTERVAL_MS, startUpkeep } from "./schedule";
import { eventually } from "@/shell/testing/wait";

const credentials = { apiKey: SEED_DEVICE.api_key, apiSecret: SEED_DEVICE.api_secret };
const HOUR = 3_600_000;
const MOMENT = "2025-03-07T09:00:00.000Z";

function storeLastBackup(hoursAgo: number): void {
  localStorage.setItem(LAST_BACKUP_KEY, String(Date.now() - hoursAgo * HOUR));
}

/** Waits until an upload has moved the last-backup time to a moment since `from`. */
async function lastBackupMovedSince(from: number): Promise<void> {
  await eventually(() => {
    const stored = Number(localStorage.getItem(LAST_BACKUP_KEY));
    expect(stored).toBeGreaterThanOrEqual(from);
    expect(stored).toBeLessThanOrEqual(Date.now());
  });
}

describe.skipIf(!shellBinaryBuilt())("backups", () => {
  withShell();
  let server: FakeServer;

  beforeAll(async () => {
    server = await startFakeServer();
    setApiBaseUrl(server.url);
    // The cached settings, as a bootstrap leaves them.
    await replaceCatalog((await fetchBootstrap(credentials)) as BootstrapResponse);
  });
  afterAll(async () => {
    await server.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(() => {
    server.reset();
    localStorage.clear();
    atTime(MOMENT);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  describe("an upload", () => {
    beforeAll(async () => {
      await clearTables("sales");
      const snapshot = { outletName: "Café Nørd ☕", total: 1250.5, invoiceNumber: null };
      const sale = (id: string, withSnapshot = true) => ({
        clientTransactionId: id,
        payload: { client_transaction_id: id, items: [{ item_code: "RICE-5KG", qty: 2.5, rate: 500.2 }] },
        grandTotal: 1250.5,
        cashierName: "Omar Farooq",
        localShiftId: withSnapshot ? "shift-1" : null,
        receiptSnapshot: withSnapshot ? snapshot : null,
      });
      await insertQueuedSale(sale("sale-pending"));
      await insertQueuedSale(sale("sale-synced"));
      await markSaleSynced("sale-synced", "SINV-0001");
      await insertQueuedSale(sale("sale-failed", false));
      await markSaleFailed("sale-failed", "Basmati Rice 5kg is out of stock");
    });

    it("decodes to the exact rows of sales and sync_meta, in stored column order", async () => {
      await runBackup(credentials, "Shift Close");

      const [backup] = server.state.backups;
      const sales = await rowsOf("SELECT * FROM sales");
      const syncMeta = await rowsOf("SELECT * FROM sync_meta");
      expect(sales).toHaveLength(3);
      expect(syncMeta.length).toBeGreaterThan(3);
      expect(backup).toEqual({
        trigger: "Shift Close",
        app_version: "0.1.18",
        payload: { exported_at: MOMENT, tables: { sales, sync_meta: syncMeta } },
      });

      const payload = backup?.payload as BackupPayload;
      expect(Object.keys(payload)).toEqual(["exported_at", "tables"]);
      expect(Object.keys(payload.tables)).toEqual(["sales", "sync_meta"]);
      const columns = await rowsOf<{ name: string }>("SELECT name FROM pragma_table_info('sales')");
      expect(columns.map((column) => column.name)).toEqual([
        "client_transaction_id",
        "payload",
        "status",
        "created_at",
        "synced_at",
        "sales_invoice",
        "error_message",
        "grand_total",
        "cashier_name",
        "receipt_snapshot",
        "local_shift_id",
      ]);
      for (const row of payload.tables.sales) expect(Object.keys(row)).toEqual(columns.map((column) => column.name));
      for (const row of payload.tables.sync_meta) expect(Object.keys(row)).toEqual(["key", "value"]);
      // SQL NULL travels as null; the synced sale carries its invoice in the snapshot.
      const byId = Object.fromEntries(payload.tables.sales.map((row) => [row.client_transaction_id, row]));
      expect(byId["sale-failed"]).toMatchObject({ receipt_snapshot: null, local_shift_id: null, synced_at: null });
      expect(JSON.parse(String(byId["sale-synced"]?.receipt_snapshot))).toMatchObject({ invoiceNumber: "SINV-0001" });

      expect(localStorage.getItem(LAST_BACKUP_KEY)).toBe(String(Date.parse(MOMENT)));
    });

    it("sends one bare gzip member of the UTF-8 text, Base64 on one line", async () => {
      await runBackup(credentials, "Scheduled");
      const [request] = server.requests("backup.upload_backup");
      const body = request?.body as { trigger: string; payload_base64: string; app_version: string };
      expect(Object.keys(body)).toEqual(["trigger", "payload_base64", "app_version"]);
      expect(body.trigger).toBe("Scheduled");
      expect(body.payload_base64).toMatch(/^[A-Za-z0-9+/]+={0,2}$/);
      const bytes = Buffer.from(body.payload_base64, "base64");
      // Magic, deflate, no flags (no name, no comment), time 0.
      expect([...bytes.subarray(0, 8)]).toEqual([0x1f, 0x8b, 8, 0, 0, 0, 0, 0]);
      const text = gunzipSync(bytes).toString("utf8");
      expect(text).toContain("Café Nørd ☕");
      expect(text).toBe(JSON.stringify(server.state.backups[0]?.payload));
    });

    it.each([
      ["refused by the server", (s: FakeServer) => s.refuse("backup.upload_backup", "Backups are switched off")],
      ["cut off", (s: FakeServer) => s.drop("backup.upload_backup")],
    ])("when %s it fails and the last-backup time stays as it was", async (_, misbehave) => {
      misbehave(server);
      localStorage.setItem(LAST_BACKUP_KEY, "12345");
      const failure = await runBackup(credentials, "Scheduled").then(
        () => null,
        (error: unknown) => error,
      );
      expect(failure).not.toBeNull();
      if (_ === "refused by the server") expect(failure).toBeInstanceOf(ApiError);
      expect(localStorage.getItem(LAST_BACKUP_KEY)).toBe("12345");
      expect(server.state.backups).toEqual([]);
    });
  });

  it.each([
    [null, Infinity],
    ["", Infinity],
    ["abc", Infinity],
    ["Infinity", Infinity],
    [String(Date.parse(MOMENT) - 1.5 * HOUR), 1.5],
  ])("hoursSinceLastBackup with %j stored", (stored, hours) => {
    if (stored !== null) localStorage.setItem(LAST_BACKUP_KEY, stored);
    expect(hoursSinceLastBackup()).toBe(hours);
  });

  const scheduled = { enabled: true, backups_per_day: 4 };
  it.each([
    ["no configuration yet", null, undefined, false],
    ["scheduled backups disabled", { enabled: false, backups_per_day: 4 }, undefined, false],
    ["0 a day", { enabled: true, backups_per_day: 0 }, undefined, false],
    ["a negative number a day", { enabled: true, backups_per_day: -2 }, undefined, false],
    ["4 a day, last 5 hours ago", scheduled, 5, false],
    ["4 a day, last 6 hours ago", scheduled, 6, true],
    ["4 a day, never before", scheduled, undefined, true],
    ["4 a day, a stored text that is no number", scheduled, "yesterday", true],
    ["half a day, last 47 hours ago", { enabled: true, backups_per_day: 0.5 }, 47, false],
    ["half a day, last 48 hours ago", { enabled: true, backups_per_day: 0.5 }, 48, true],
  ])("backupIfDue, %s", (_, config, last, starts) => {
    const load = vi.spyOn(Database, "load").mockRejectedValue("not needed here");
    if (typeof last === "number") storeLastBackup(last);
    if (typeof last === "string") localStorage.setItem(LAST_BACKUP_KEY, last);
    backupIfDue(credentials, config);
    expect(load).toHaveBeenCalledTimes(starts ? 1 : 0);
  });

  it("the hourly check uploads a scheduled backup once the interval has passed", async () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    vi.setSystemTime(new Date(MOMENT));
    storeLastBackup(5);
    const load = vi.spyOn(Database, "load");
    const stop = startUpkeep({
      credentials: () => credentials,
      backupConfig: () => scheduled,
      isShiftOpen: () => true,
    });
    try {
      expect(load).not.toHaveBeenCalled();
      vi.setSystemTime(new Date(Date.parse(MOMENT) + HOUR));
      const tick = Date.now();
      vi.advanceTimersByTime(UPKEEP_INTERVAL_MS);
      await lastBackupMovedSince(tick);
      expect(server.state.backups.map((backup) => backup.trigger)).toEqual(["Scheduled"]);
    } finally {
      stop();
    }
    // Stopped with the till screen: no more ticks.
    vi.advanceTimersByTime(10 * UPKEEP_INTERVAL_MS);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("a closing uploads even with scheduled backups disabled, and postpones the next scheduled one", async () => {
    storeLastBackup(100);
    backupIfDue(credentials, { enabled: false, backups_per_day: 4 });
    const closing = Date.now();
    startShiftCloseBackup(credentials);
    await lastBackupMovedSince(closing);
    expect(server.state.backups.map((backup) => backup.trigger)).toEqual(["Shift Close"]);

    const load = vi.spyOn(Database, "load");
    backupIfDue(credentials, scheduled);
    expect(load).not.toHaveBeenCalled();
  });
});
