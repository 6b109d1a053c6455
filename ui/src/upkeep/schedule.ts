// The till's upkeep timer: a backup check and an update check when the till
// becomes ready and every hour after, until the till screen goes away.
import type { ApiCredentials, BackupConfig } from "@/api";
import { backupIfDue } from "./backup";
import { checkForUpdate } from "./updater";

export const UPKEEP_INTERVAL_MS = 3_600_000;

export interface UpkeepSources {
  /** Read at each run, so new credentials apply without a restart. */
  credentials: () => ApiCredentials;
  /** The latest bootstrap's schedule since sign-in; null until one answered. */
  backupConfig: () => BackupConfig | null;
  /** Asked when a download has finished: whether a shift is open now. */
  isShiftOpen: () => boolean;
}

/** One backup check, then one update check (not waited for). */
export function runUpkeepChecks(sources: UpkeepSources): void {
  backupIfDue(sources.credentials(), sources.backupConfig());
  void checkForUpdate(sources.credentials(), sources.isShiftOpen);
}

/** Runs the checks at once and hourly; answers the function that stops the timer. */
export function startUpkeep(sources: UpkeepSources): () => void {
  runUpkeepChecks(sources);
  const timer = setInterval(() => runUpkeepChecks(sources), UPKEEP_INTERVAL_MS);
  return () => clearInterval(timer);
}
