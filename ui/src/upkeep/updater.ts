// The page side of self-updating: find a newer release, download it at once,
// hold it while a shift is open, and install and restart only when none is.
// Every step is reported to the server as a short status text. The state is
// page-wide: it outlives a sign-out and is lost when the page reloads.
import { failureText, reportUpdateStatus, type ApiCredentials } from "@/api";
import { getVersion } from "@/shell/app";
import { relaunch } from "@/shell/process";
import { checkForUpdate as checkFeed, downloadUpdate, installUpdate } from "@/shell/updater";

/** The longest failure report, prefix included. */
export const FAILURE_REPORT_LIMIT = 140;

export type UpdaterState = "idle" | "checking" | "downloading" | "held" | "installing" | "restarting";

interface HeldUpdate {
  downloadId: number;
  version: string;
}

let state: UpdaterState = "idle";
let held: HeldUpdate | null = null;

/** The first `limit` characters (code points, so no surrogate pair is split). */
function cut(text: string, limit = FAILURE_REPORT_LIMIT): string {
  const characters = Array.from(text);
  return characters.length <= limit ? text : characters.slice(0, limit).join("");
}

export const updateStatusText = {
  downloading: (version: string) => `downloading ${version}`,
  ready: (version: string) => `update ready (${version}), waiting for shift to close`,
  installing: (version: string) => `installing ${version}...`,
  upToDate: (runningVersion: string | null) => (runningVersion ? `up to date (${runningVersion})` : "up to date"),
  checkFailed: (failure: unknown) => cut(`check failed: ${failureText(failure, { withName: true })}`),
  installFailed: (failure: unknown) => cut(`install failed: ${failureText(failure, { withName: true })}`),
};

/** Reports a status without waiting; a report that fails is lost. */
export function sendUpdateStatus(credentials: ApiCredentials, text: string): void {
  reportUpdateStatus(credentials, text).catch(() => undefined);
}

/** Where the updater stands, and the version it holds, if any. */
export function updaterState(): { state: UpdaterState; heldVersion: string | null } {
  return { state, heldVersion: held?.version ?? null };
}

/**
 * Checks the feed and, when a newer release is offered, downloads and holds
 * it, then installs it unless `isShiftOpen` (asked once the download is done)
 * says a shift is open. Does nothing while a release is held or an earlier
 * check, download or install is still under way. Never fails.
 */
export async function checkForUpdate(credentials: ApiCredentials, isShiftOpen: () => boolean): Promise<void> {
  if (state !== "idle") return;
  state = "checking";
  try {
    const offered = await checkFeed();
    if (!offered) {
      const running = await getVersion().catch(() => null);
      state = "idle";
      sendUpdateStatus(credentials, updateStatusText.upToDate(running));
      return;
    }
    state = "downloading";
    sendUpdateStatus(credentials, updateStatusText.downloading(offered.version));
    const downloaded = await downloadUpdate(offered.id);
    held = { downloadId: downloaded.downloadId, version: offered.version };
    state = "held";
    sendUpdateStatus(credentials, updateStatusText.ready(offered.version));
  } catch (failure) {
    state = "idle";
    sendUpdateStatus(credentials, updateStatusText.checkFailed(failure));
    return;
  }
  await installHeldUpdate(isShiftOpen(), credentials);
}

/**
 * Installs the held release and restarts the till, only when no shift is
 * open. The release is taken before anything else, so a second call at the
 * same time does nothing; after a failure nothing is held and the next check
 * downloads it again. Never fails.
 */
export async function installHeldUpdate(shiftOpen: boolean, credentials: ApiCredentials): Promise<void> {
  if (!held || shiftOpen) return;
  const update = held;
  held = null;
  state = "installing";
  sendUpdateStatus(credentials, updateStatusText.installing(update.version));
  try {
    await installUpdate(update.downloadId);
    state = "restarting";
    await relaunch();
  } catch (failure) {
    state = "idle";
    sendUpdateStatus(credentials, updateStatusText.installFailed(failure));
  }
}

/** Back to a freshly loaded page: nothing held, nothing under way. For tests. */
export function resetUpdaterForTests(): void {
  state = "idle";
  held = null;
}
