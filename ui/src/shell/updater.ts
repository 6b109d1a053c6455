// Client of the shell's self-updater. Downloads are checked against the
// build's signing key in the shell before anything is kept.
import { invoke } from "./invoke";

export interface AvailableUpdate {
  id: number;
  available: true;
  version: string;
  currentVersion: string;
  notes: string | null;
  /** The feed's publication date, as the feed wrote it. */
  date: string | null;
}

export interface DownloadedUpdate {
  downloadId: number;
  version: string;
  /** Bytes. */
  size: number;
}

/** The newer release the feed offers, or null when there is none. */
export function checkForUpdate(): Promise<AvailableUpdate | null> {
  return invoke<AvailableUpdate | null>("plugin:updater|check");
}

/** Downloads and verifies the release named by a check's id. */
export function downloadUpdate(id: number): Promise<DownloadedUpdate> {
  return invoke<DownloadedUpdate>("plugin:updater|download", { id });
}

/** Puts a verified download in place of the program; a restart runs it. */
export function installUpdate(downloadId: number): Promise<void> {
  return invoke<null>("plugin:updater|install", { downloadId }).then(() => undefined);
}

export function downloadAndInstallUpdate(id: number): Promise<void> {
  return invoke<null>("plugin:updater|download_and_install", { id }).then(() => undefined);
}
