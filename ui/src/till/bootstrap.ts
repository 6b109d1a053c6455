// The bootstrap the till runs at its first start, in the background and on
// demand: fetch the catalogue and settings, store them, follow the roster.
import { fetchBootstrap, type BackupConfig } from "@/api";
import { readOutlet, replaceCatalog, type CatalogBootstrap, type Outlet } from "@/data";
import { getVersion } from "@/shell/app";
import { syncCashierRoster, type DeviceCredentials } from "@/access";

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
  const answer = await fetchBootstrap({ apiKey: credentials.apiKey, apiSecret: credentials.apiSecret, appVersion });
  if (!answer) throw new Error("The server's bootstrap answer was empty.");
  // The roster is followed whole: an answer without one would remove every
  // cashier's PIN from this till, so it is refused before anything changes.
  // An empty list is a real roster and is followed.
  const cashiers = answer.cashiers;
  if (!Array.isArray(cashiers)) throw new Error("The server's bootstrap answer has no cashiers list.");
  // The server types the stock flag loosely; the store keeps it as text.
  await replaceCatalog(answer as CatalogBootstrap);
  await syncCashierRoster(
    cashiers.map((cashier) => ({
      cashierRecordName: cashier.name,
      displayName: cashier.cashier_name,
      posRole: cashier.pos_role,
    })),
  );
  return {
    hasManager: cashiers.some((cashier) => cashier.pos_role === "Manager"),
    outlet: await readOutlet(),
    backupConfig: answer.backup_config ?? null,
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
