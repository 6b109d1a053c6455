// Client of the shell's held keys: a scanner's run of keys, held back from
// the web view and handed over as one.
import { invoke } from "./invoke";

export interface HeldKey {
  /** A character, or "Enter". */
  key: string;
  /** Milliseconds since the key before it, by the keyboard's own clock. */
  gap: number;
  /** How long the shell took to get to the key, in milliseconds. */
  lag: number;
}

export interface KeyRun {
  /** The key that began the run and reached the page as usual, if one did. */
  lead: string | null;
  /** The lead's own time, by the keyboard's clock. */
  leadTime: number | null;
  keys: HeldKey[];
}

/** The next run the shell holds; null once the page went or stopped asking. */
export function nextKeyRun(): Promise<KeyRun | null> {
  return invoke<KeyRun | null>("plugin:keys|next_run");
}

/** Answers every waiting call, the keys held so far to the oldest. */
export function stopKeyRuns(): Promise<void> {
  return invoke<null>("plugin:keys|stop").then(() => undefined);
}
