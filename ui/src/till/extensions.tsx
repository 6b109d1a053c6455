// What sits above the till reaches it here: work that runs while the till is
// ready, and what it is told of the till's open shift and of each closing.
import { createContext, useContext, type ReactNode } from "react";
import type { BackupConfig } from "@/api";
import type { LocalShift } from "@/data";
import type { DeviceCredentials, LocalCashier } from "@/access";

/** What the till offers the work it starts when it becomes ready. */
export interface TillReadyContext {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  onConnectivityChange: (online: boolean) => void;
  /** Shows a failure on the till screen, in the cashier's words. */
  showError: (text: string) => void;
  /** Reads the failed, pending, held and shifts-needing-sync counts again. */
  refreshCounts: () => void;
  /** The till's open shift as it stands now. */
  openShift: () => LocalShift | null;
  /** The backup configuration of the latest bootstrap since this sign-in. */
  backupConfig: () => BackupConfig | null;
}

/**
 * Work that runs while the till is ready (synchronisation passes, backup and
 * update checks): started once when the till becomes ready, given back its
 * cleanup when the till screen goes away.
 */
export type TillReadyHook = (context: TillReadyContext) => (() => void) | void;

export interface TillExtensions {
  onReady: readonly TillReadyHook[];
  /** Told after every read of the till's open shift (a held update may install once none is open). */
  onOpenShiftRead?: (found: boolean, context: TillReadyContext) => void;
  /** Runs after a till closing (the shift-close backup); its failure is ignored. */
  onShiftClosed?: (context: TillReadyContext) => Promise<void>;
}

// Without a provider: no background work.
const noExtensions: TillExtensions = { onReady: [] };

const TillExtensionsContext = createContext<TillExtensions>(noExtensions);

/** Plugs background work into the till. */
export function TillExtensionsProvider({ value, children }: { value: TillExtensions; children: ReactNode }) {
  return <TillExtensionsContext.Provider value={value}>{children}</TillExtensionsContext.Provider>;
}

export function useTillExtensions(): TillExtensions {
  return useContext(TillExtensionsContext);
}
