// Backups: a compressed copy of the sales queue and the cached settings,
// uploaded on the server's schedule and at every till closing. The till
// never reads one back.
import { uploadBackup, type ApiCredentials, type BackupConfig, type BackupTrigger } from "@/api";
import { CATALOG_DB } from "@/data";
import { getVersion } from "@/shell/app";
import type { JsonValue } from "@/shell/invoke";
import { Database } from "@/shell/sql";
import { encodeBackupPayload } from "./encoding";

/** Web-storage key of the last accepted upload, in milliseconds since 1970. */
export const LAST_BACKUP_KEY = "quorvanta_last_backup_at";

const MS_PER_HOUR = 3_600_000;

type Row = Record<string, JsonValue>;

export interface BackupPayload {
  exported_at: string;
  tables: { sales: Row[]; sync_meta: Row[] };
}

/**
 * Every row of `sales` and `sync_meta`, keyed by the database's own column
 * names in stored order. The backup loads the database itself instead of
 * borrowing the data layer's cached handle.
 */
export async function exportBackupPayload(): Promise<string> {
  const db = await Database.load(CATALOG_DB);
  const sales = await db.select<Row>("SELECT * FROM sales");
  const syncMeta = await db.select<Row>("SELECT * FROM sync_meta");
  const payload: BackupPayload = {
    exported_at: new Date().toISOString(),
    tables: { sales, sync_meta: syncMeta },
  };
  return JSON.stringify(payload);
}

/** Exports, compresses and uploads; the last-backup time moves only once the server answered. */
export async function runBackup(credentials: ApiCredentials, trigger: BackupTrigger): Promise<void> {
  const payloadBase64 = await encodeBackupPayload(await exportBackupPayload());
  const appVersion = await getVersion().catch(() => null);
  await uploadBackup(credentials, { trigger, payload_base64: payloadBase64, app_version: appVersion });
  localStorage.setItem(LAST_BACKUP_KEY, String(Date.now()));
}

/** Hours since the last accepted upload; Infinity when none usable is stored. */
export function hoursSinceLastBackup(): number {
  const stored = localStorage.getItem(LAST_BACKUP_KEY);
  if (stored === null || stored === "") return Infinity;
  const at = Number(stored);
  if (!Number.isFinite(at)) return Infinity;
  return (Date.now() - at) / MS_PER_HOUR;
}

/**
 * Starts a "Scheduled" backup when the server's schedule says one is due;
 * nothing without a configuration, when disabled, or at 0 or fewer a day.
 * Not waited for, and its failure is left to the next check.
 */
export function backupIfDue(credentials: ApiCredentials, config: BackupConfig | null): void {
  if (!config || !config.enabled || !(config.backups_per_day > 0)) return;
  const intervalHours = 24 / config.backups_per_day;
  if (hoursSinceLastBackup() < intervalHours) return;
  runBackup(credentials, "Scheduled").catch(() => undefined);
}

/** The backup that follows every till closing, whatever the schedule says. */
export function startShiftCloseBackup(credentials: ApiCredentials): void {
  runBackup(credentials, "Shift Close").catch(() => undefined);
}
