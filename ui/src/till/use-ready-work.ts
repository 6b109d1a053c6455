// What runs while the till is ready: the first reads, the work other modules
// plug in, the silent refresh and the held-sale reminder on their timers.
import { useEffect, useEffectEvent, useMemo } from "react";
import type { BackupConfig } from "@/api";
import type { LocalShift } from "@/data";
import type { DeviceCredentials, LocalCashier } from "@/access";
import { REMINDER_INTERVAL_MS } from "./cart";
import type { TillExtensions, TillReadyContext } from "./extensions";
import { useLatest } from "./use-latest";
import type { ShiftRead } from "./use-till-reads";
import { SILENT_REFRESH_MS } from "./use-till-refreshes";

export interface ReadyWork {
  ready: boolean;
  extensions: TillExtensions;
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  connectivity: (online: boolean) => void;
  setErrorMessage: (text: string | null) => void;
  openShift: LocalShift | null;
  /** Each read of the open shift is told to the extensions as it lands. */
  shiftRead: ShiftRead | null;
  backupConfig: BackupConfig | null;
  rereadSettings: () => void;
  refreshCounts: () => void;
  refreshOpenShift: () => void;
  silentRefresh: () => Promise<void>;
  reminderTick: () => void;
}

/** Starts the ready till's work once; gives back the context handed to it. */
export function useReadyWork(work: ReadyWork): TillReadyContext {
  const { ready, extensions, credentials, cashier, connectivity, refreshCounts, setErrorMessage, shiftRead } = work;
  // The context outlives the render it was made in: its getters read what the till holds now.
  const held = useLatest({ openShift: work.openShift, backupConfig: work.backupConfig });
  const readyContext = useMemo<TillReadyContext>(
    () => ({
      credentials,
      cashier,
      onConnectivityChange: connectivity,
      showError: setErrorMessage,
      refreshCounts,
      openShift: () => held.current.openShift,
      backupConfig: () => held.current.backupConfig,
    }),
    [credentials, cashier, connectivity, refreshCounts, setErrorMessage, held],
  );

  const tellShiftRead = useEffectEvent((found: boolean) => extensions.onOpenShiftRead?.(found, readyContext));
  useEffect(() => {
    if (shiftRead !== null) tellShiftRead(shiftRead.found);
  }, [shiftRead]);

  const refreshSilently = useEffectEvent(() => void work.silentRefresh());
  const startWork = useEffectEvent(() => {
    const { rereadSettings, refreshOpenShift, reminderTick } = work;
    rereadSettings();
    refreshCounts();
    refreshOpenShift();
    // No claim of reachability here: the badge waits for the bootstrap that
    // made the till ready, or the silent refresh it started, to tell.
    const cleanups = extensions.onReady.map((hook) => hook(readyContext));
    const refresh = setInterval(() => refreshSilently(), SILENT_REFRESH_MS);
    const reminder = setInterval(reminderTick, REMINDER_INTERVAL_MS);
    return () => {
      clearInterval(refresh);
      clearInterval(reminder);
      for (const cleanup of cleanups) cleanup?.();
    };
  });
  // Once per sign-in: the till never leaves "ready".
  useEffect(() => {
    if (ready) return startWork();
  }, [ready]);

  return readyContext;
}
