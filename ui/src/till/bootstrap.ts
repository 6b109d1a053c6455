// The bootstrap the till runs at its first start, in the background and on
// demand: fetch the catalogue and settings, store them, follow the roster.
import { fetchBootstrapUnread, refusalError, type BackupConfig } from "@/api";
import { catalogDbPath, LocalSaveError, readOutlet, runCatalogReplacement, type Outlet } from "@/data";
import { getVersion } from "@/shell/app";
import { syncCashierRoster, type DeviceCredentials } from "@/access";
import { prepareOffPage } from "./bootstrap-off-page";

export interface BootstrapResult {
  hasManager: boolean;
  outlet: Outlet | null;
  backupConfig: BackupConfig | null;
}

async function appVersionOrNone(): Promise<string | undefined> {
  try {
    return await getVersion();
  } catch {
    return undefined;
  }
}

/** One bootstrap; a failing step ends it with that failure (earlier steps stay stored). */
export async function runBootstrap(
  credentials: Pick<DeviceCredentials, "apiKey" | "apiSecret">,
): Promise<BootstrapResult> {
  const appVersion = await appVersionOrNone();
  const raw = await fetchBootstrapUnread({ apiKey: credentials.apiKey, apiSecret: credentials.apiSecret, appVersion });
  // The answer is read, checked whole and written as one batch in a worker;
  // a bad one fails there with its fault named, before anything is stored.
  const prepared = await prepareOffPage({ raw, db: await catalogDbPath() });
  if (prepared.kind === "refused") throw refusalError(prepared.response);
  const { cashiers } = prepared;
  try {
    await runCatalogReplacement(prepared.catalog);
    await syncCashierRoster(
      cashiers.map((cashier) => ({
        cashierRecordName: cashier.name,
        displayName: cashier.cashier_name,
        posRole: cashier.pos_role,
      })),
    );
  } catch (failure) {
    // The server answered: what failed is the till's own storage.
    throw new LocalSaveError(failure);
  }
  return {
    hasManager: cashiers.some((cashier) => cashier.pos_role === "Manager"),
    outlet: await readOutlet(),
    backupConfig: prepared.backupConfig,
  };
}

/**
 * Keeps two catalogue replacements from interleaving: a bootstrap asked for
 * while one runs shares the running one's outcome.
 */
export function bootstrapRunner(): (
  credentials: Pick<DeviceCredentials, "apiKey" | "apiSecret">,
) => Promise<BootstrapResult> {
  let running: Promise<BootstrapResult> | null = null;
  return (credentials) => {
    running ??= runBootstrap(credentials).finally(() => {
      running = null;
    });
    return running;
  };
}
