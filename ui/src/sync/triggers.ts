// The till's own sync triggers: a pass when the till becomes ready, and a
// check at once, every 10 seconds and on each "online" event that runs a
// pass only while work waits.
import type { ApiCredentials } from "@/api";
import { countPendingSales, countShiftsNeedingSync, listPendingExpenses } from "@/data";
import { runSyncPass, type SyncPassResult } from "./engine";

export const SYNC_INTERVAL_MS = 10_000;

export type SyncTrigger = "ready" | "timer" | "online";

/**
 * Runs a pass only when a sale, an expense, or a shift's opening or closing
 * waits; answers null (and sends nothing) otherwise. An expense that missed
 * the server would otherwise wait for the next sale or the shift's close.
 */
export async function syncWhilePending(credentials: ApiCredentials): Promise<SyncPassResult | null> {
  const waiting =
    (await countPendingSales()) > 0 || (await countShiftsNeedingSync()) > 0 || (await listPendingExpenses()).length > 0;
  return waiting ? runSyncPass(credentials) : null;
}

export interface SyncTriggerOptions {
  /** Read at each trigger, so new credentials apply without a restart. */
  credentials: () => ApiCredentials;
  /** After every pass the triggers started (`onSyncPassEnd` hears of every pass, whoever started it). */
  onResult?: (result: SyncPassResult, trigger: SyncTrigger) => void;
  /** A local read or write failed outside the pass's steps. */
  onError?: (error: unknown, trigger: SyncTrigger) => void;
}

/**
 * Starts the triggers at once (the till just became ready) and answers the
 * function that stops them. Nothing is reported after the stop.
 */
export function startSyncTriggers(options: SyncTriggerOptions, target: Window = window): () => void {
  let stopped = false;
  const report = (trigger: SyncTrigger, pass: Promise<SyncPassResult | null>) => {
    pass.then(
      (result) => {
        if (!stopped && result) options.onResult?.(result, trigger);
      },
      (error: unknown) => {
        if (!stopped) options.onError?.(error, trigger);
      },
    );
  };
  const check = (trigger: SyncTrigger) => report(trigger, syncWhilePending(options.credentials()));
  const onOnline = () => check("online");

  report("ready", runSyncPass(options.credentials()));
  check("timer");
  const timer = setInterval(() => check("timer"), SYNC_INTERVAL_MS);
  target.addEventListener("online", onOnline);
  return () => {
    stopped = true;
    clearInterval(timer);
    target.removeEventListener("online", onOnline);
  };
}
