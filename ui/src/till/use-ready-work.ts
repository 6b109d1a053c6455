// What runs while the till is ready: the first reads, the work other modules
// plug in, the silent refresh and the held-sale reminder on their timers.
import { useEffect, useMemo } from "react";
import type { BackupConfig } from "@/api";
import type { LocalShift } from "@/data";
import type { DeviceCredentials, LocalCashier } from "@/access";
import { REMINDER_INTERVAL_MS } from "./cart";
import type { TillExtensions, TillReadyContext } from "./routing";
import { useLatest } from "./use-latest";
import { SILENT_REFRESH_MS } from "./use-till-refreshes";

export interface ReadyWork {
  ready: boolean;
  extensions: TillExtensions;
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  connectivity: (online: boolean) => void;
  setErrorMessage: (text: string | null) => void;
  openShift: LocalShift | null;
  backupConfig: BackupConfig | null;
  rereadSettings: () => void;
  refreshCounts: () => void;
  refreshOpenShift: () => void;
  silentRefresh: () => Promise<void>;
  reminderTick: () => void;
}

/** Starts the ready till's work once; gives back the context handed to it, as it stands now. */
export function useReadyWork(work: ReadyWork): { readonly current: TillReadyContext } {
  const { credentials, cashier, connectivity, refreshCounts, setErrorMessage } = work;
  const latest = useLatest(work);
  const readyContext = useMemo<TillReadyContext>(
    () => ({
      credentials,
      cashier,
      onConnectivityChange: connectivity,
      showError: setErrorMessage,
      refreshCounts,
      openShift: () => latest.current.openShift,
      backupConfig: () => latest.current.backupConfig,
    }),
    [credentials, cashier, connectivity, refreshCounts, setErrorMessage, latest],
  );
  const latestReadyContext = useLatest(readyContext);

  useEffect(() => {
    if (!work.ready) return;
    const { rereadSettings, refreshOpenShift, reminderTick, extensions } = latest.current;
    rereadSettings();
    latest.current.refreshCounts();
    refreshOpenShift();
    // No claim of reachability here: the badge waits for the bootstrap that
    // made the till ready, or the silent refresh it started, to tell.
    const cleanups = extensions.onReady.map((hook) => hook(latestReadyContext.current));
    const refresh = setInterval(() => void latest.current.silentRefresh(), SILENT_REFRESH_MS);
    const reminder = setInterval(reminderTick, REMINDER_INTERVAL_MS);
    return () => {
      clearInterval(refresh);
      clearInterval(reminder);
      for (const cleanup of cleanups) cleanup?.();
    };
    // Once per sign-in: the till never leaves "ready".
  }, [work.ready, latest, latestReadyContext]);

  return latestReadyContext;
}
