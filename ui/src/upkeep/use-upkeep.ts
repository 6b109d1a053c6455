// The till screen's hook into backups and updates.
import { useCallback, useEffect, useRef } from "react";
import type { ApiCredentials, BackupConfig } from "@/api";
import { startShiftCloseBackup } from "./backup";
import { startUpkeep } from "./schedule";
import { installHeldUpdate } from "./updater";

export interface UseUpkeepOptions {
  credentials: ApiCredentials;
  /** The till's state is "ready": the checks run at once and hourly while true. */
  ready: boolean;
  /** `backup_config` of the latest successful bootstrap since sign-in, else null. */
  backupConfig: BackupConfig | null;
  /**
   * The till's open shift as last read: true (one is open), false (none), or
   * null before the first read. Each read result lets a held update install
   * once it is false; an update found before the first read waits for it.
   */
  shiftOpen: boolean | null;
}

export interface Upkeep {
  /** Call once a till closing is stored: uploads a "Shift Close" backup, not waited for. */
  runShiftCloseBackup: () => void;
}

export function useUpkeep({ credentials, ready, backupConfig, shiftOpen }: UseUpkeepOptions): Upkeep {
  const latest = useRef({ credentials, backupConfig, shiftOpen });
  useEffect(() => {
    latest.current = { credentials, backupConfig, shiftOpen };
  });

  useEffect(() => {
    if (!ready) return;
    return startUpkeep({
      credentials: () => latest.current.credentials,
      backupConfig: () => latest.current.backupConfig,
      // Not yet read counts as open: the read that follows decides.
      isShiftOpen: () => latest.current.shiftOpen !== false,
    });
  }, [ready]);

  useEffect(() => {
    if (shiftOpen === null) return;
    void installHeldUpdate(shiftOpen, latest.current.credentials);
  }, [shiftOpen]);

  const runShiftCloseBackup = useCallback(() => startShiftCloseBackup(latest.current.credentials), []);
  return { runShiftCloseBackup };
}
