// Backups and updates as the till screen's extensions: the hourly work while
// it is ready, the backup after a closing, and the install a read of the open
// shift may let go.
import type { TillReadyContext, TillReadyHook } from "@/till";
import { runBackup } from "./backup";
import { startUpkeep } from "./schedule";
import { installHeldUpdate } from "./updater";

export interface TillUpkeep {
  /** For `TillExtensions.onReady`: checks at once and hourly until the till goes away. */
  onReady: TillReadyHook;
  /** For `TillExtensions.onShiftClosed`: the "Shift Close" backup; the till ignores its failure. */
  onShiftClosed: (context: TillReadyContext) => Promise<void>;
  /** To be called after every read of the till's open shift (first read, after opening and closing). */
  onOpenShiftRead: (found: boolean, context: TillReadyContext) => void;
}

/** The till's upkeep extensions, sharing what this till screen's latest read of its open shift found. */
export function createTillUpkeep(): TillUpkeep {
  // Null until the first read. Kept here rather than asked of the till: its
  // own copy of the shift changes only when it next renders, after the read.
  let shiftFound: boolean | null = null;
  return {
    onReady(context) {
      const stop = startUpkeep({
        credentials: () => context.credentials,
        backupConfig: context.backupConfig,
        // Before the first read an open shift cannot be ruled out: hold, and let the read decide.
        isShiftOpen: () => shiftFound !== false,
      });
      return () => {
        stop();
        // The next till screen (next sign-in) reads its shift afresh.
        shiftFound = null;
      };
    },
    onShiftClosed: (context) => runBackup(context.credentials, "Shift Close"),
    onOpenShiftRead(found, context) {
      shiftFound = found;
      void installHeldUpdate(found, context.credentials);
    },
  };
}
