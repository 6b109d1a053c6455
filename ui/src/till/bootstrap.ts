// The bootstrap the till runs at its first start, in the background and on
// demand: fetch the catalogue and settings, store them, follow the roster.
import { fetchBootstrapUnread, refusalError, type BackupConfig } from "@/api";
import { catalogDbPath, LocalSaveError, readOutlet, runCatalogReplacement, type Outlet } from "@/data";
import { getVersion } from "@/shell/app";
import { syncCashierRoster, type DeviceCredentials } from "@/access";
import { replyPreparation } from "./bootstrap-off-page";
import type { AcceptedBootstrap } from "./bootstrap-prepare";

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

/**
 * Hands the catalogue's batch to the shell and lets go of it at once. The
 * answer's object outlives this step (the worker's settled promise and this
 * caller hold it until the bootstrap returns), and a batch of megabytes
 * kept that long outlives the collections during the write, after which only
 * a full collection, which an idle till seldom runs, frees it: one batch a
 * refresh (6.6 MiB at 50,000 items) stayed in the web process.
 */
function handCatalogOver(prepared: AcceptedBootstrap): Promise<void> {
  const message = prepared.catalog;
  prepared.catalog = "";
  return runCatalogReplacement(message);
}

/**
 * One bootstrap; a failing step ends it with that failure (earlier steps stay
 * stored). The answer and the batch are megabytes: the engine keeps what an
 * async function held over an await until the function returns, so neither
 * is held here over anything but the step that hands it on.
 */
export async function runBootstrap(
  credentials: Pick<DeviceCredentials, "apiKey" | "apiSecret">,
): Promise<BootstrapResult> {
  const appVersion = await appVersionOrNone();
  // The answer is read, checked whole and written as one batch in a worker,
  // which takes it part by part as it comes; a bad one fails there with its
  // fault named, before anything is stored.
  const preparation = await replyPreparation(await catalogDbPath());
  try {
    await fetchBootstrapUnread(
      { apiKey: credentials.apiKey, apiSecret: credentials.apiSecret, appVersion },
      preparation.take,
    );
  } catch (failure) {
    preparation.abandon();
    throw failure;
  }
  const prepared = await preparation.prepared();
  if (prepared.kind === "refused") throw refusalError(prepared.response);
  const { cashiers, backupConfig } = prepared;
  try {
    await handCatalogOver(prepared);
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
    backupConfig,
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
