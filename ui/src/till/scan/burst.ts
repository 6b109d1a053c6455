// Tells a barcode scanner's burst from a person's typing by the time between
// keys: a scanner types a code and Enter a few milliseconds a key, a person
// no faster than about 30 ms a key at best.

/**
 * The longest gap between two keys of one scan, in milliseconds, by the key
 * events' own times (when the keyboard sent them, not when the page got to
 * them). A scanner's keys are 1-6 ms apart; keys sent in one go by the test
 * scanner came at most 14-15 ms apart with the machine at a load of 70. A
 * fast typist's keys come 30 ms apart or more, and must show at once (the
 * keys of a run that may still be a scan are held back), so the line lies
 * between the two.
 */
export const SCAN_KEY_GAP_MS = 20;

/** The fewest characters a scan carries before its Enter. */
export const SCAN_MIN_LENGTH = 3;

/**
 * The longest gap inside a run already shown to be a scanner's (its first
 * SCAN_MIN_LENGTH keys came at a scanner's pace, which no person manages):
 * a loaded till may hold a scanner's keys back that long, and the code must
 * not break in two there.
 */
export const SCAN_STALL_MS = 250;

/**
 * How long the shell waits after a held key before it hands the run over
 * when no key follows (the window's quiet time): a scanner's next key,
 * had it come, is in the run after it.
 */
export const SHELL_QUIET_MS = 30;

/**
 * What to do with one key:
 * - "pass": the page handles it as usual (`release` first types the keys
 *   held back before it, which turned out to be a person's typing);
 * - "hold": it belongs to a burst and is kept from the page;
 * - "scan": the Enter that ends a burst of `code`; the first key of the
 *   burst already reached the page.
 */
export type BurstStep =
  { kind: "pass"; release: string; startsRun: boolean } | { kind: "hold" } | { kind: "scan"; code: string };

export interface BurstKey {
  key: string;
  /** When the key was pressed, in milliseconds. */
  at: number;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export interface BurstReader {
  read(key: BurstKey): BurstStep;
  /** Ends the run: answers the keys held back, to be typed. */
  flush(): string;
  /**
   * Answers the keys held back, to be typed as a person's, and keeps the
   * run open: a busy page may get a scanner's next key long after the one
   * before, so whether it follows on is told by the keys' own times alone,
   * and should the run still end in a scan, its code holds them all.
   */
  release(): string;
  /** Whether keys are held back, waiting for the next key or a flush. */
  holding(): boolean;
  /**
   * Whether the run came at a pace no person types for long enough to be a
   * scanner's: then it may stall, and its held keys wait that long.
   */
  scannerPaced(): boolean;
}

const modifierKeys = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);

/** Whether `key` only modifies others: it neither starts nor ends a run, nor times one. */
export function isModifierKey(key: string): boolean {
  return modifierKeys.has(key);
}

export function burstReader(gapMs = SCAN_KEY_GAP_MS): BurstReader {
  let run = "";
  // How many of the run's characters reached the page: its first key, and
  // those released since.
  let passed = 0;
  let last = Number.NEGATIVE_INFINITY;

  const scannerPaced = () => run.length >= SCAN_MIN_LENGTH;

  const release = (): string => {
    const held = run.slice(passed);
    passed = run.length;
    return held;
  };
  const end = (): string => {
    const held = release();
    run = "";
    passed = 0;
    return held;
  };

  return {
    read({ key, at, ctrlKey, altKey, metaKey }) {
      if (isModifierKey(key))
        return run.length > passed ? { kind: "hold" } : { kind: "pass", release: "", startsRun: false };
      // Keys from two sources (a keyboard and a scanner) may be timed on two
      // clocks: a key timed before the last is not soon after it. (The
      // page's own clock can't tell either: a busy page handles a scanner's
      // keys long after they were typed.)
      const gap = at - last;
      const allowed = scannerPaced() ? Math.max(gapMs, SCAN_STALL_MS) : gapMs;
      const soon = gap >= 0 && gap <= allowed;
      last = at;
      const printable = key.length === 1 && !ctrlKey && !altKey && !metaKey;
      if (printable) {
        if (run !== "" && soon) {
          run += key;
          return { kind: "hold" };
        }
        const held = end();
        run = key;
        passed = 1;
        return { kind: "pass", release: held, startsRun: true };
      }
      if (key === "Enter" && soon && run.length >= SCAN_MIN_LENGTH && !ctrlKey && !altKey && !metaKey) {
        const code = run;
        run = "";
        passed = 0;
        return { kind: "scan", code };
      }
      return { kind: "pass", release: end(), startsRun: false };
    },
    flush: end,
    release,
    holding: () => run.length > passed,
    scannerPaced,
  };
}
