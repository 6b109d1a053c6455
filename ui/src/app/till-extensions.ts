// What the till screen is given besides its own work: the background work
// that runs while it is ready, and the upkeep a closing or a shift read lets go.
import { onSyncPassEnd, startSyncTriggers, unsavedAnswerText } from "@/sync";
import { type TillExtensions, type TillReadyHook } from "@/till";
import { createTillUpkeep } from "@/upkeep";

// Synchronisation passes: at once, every 10 s while work waits, and when
// the network comes back. The end of every pass, whoever started it (these
// triggers, a sale, the till's opening or closing, an expense, a retry),
// refreshes the counts; the badge hears of it when the pass called the
// server, since a pass with nothing to send knows nothing of the server. An
// answer the till could not store is the till's own failure, told as such.
export const syncWhileReady: TillReadyHook = (context) => {
  const stopWatching = onSyncPassEnd(({ result, calledServer }) => {
    if (result && calledServer) context.onConnectivityChange(result.networkOk);
    if (result?.storageFailure !== undefined) context.showError(unsavedAnswerText(result.storageFailure));
    context.refreshCounts();
  });
  const stopTriggers = startSyncTriggers({ credentials: () => context.credentials });
  return () => {
    stopTriggers();
    stopWatching();
  };
};

// Backups on the server's schedule and at every till closing; the updater's
// checks, with a held update installed once no shift is open.
const upkeep = createTillUpkeep();

export const tillExtensions: TillExtensions = {
  onReady: [syncWhileReady, upkeep.onReady],
  onShiftClosed: upkeep.onShiftClosed,
  onOpenShiftRead: upkeep.onOpenShiftRead,
};
