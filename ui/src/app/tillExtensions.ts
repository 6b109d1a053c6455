// What the till screen is given besides its own work: the child screens of
// the other modules and the background work that runs while it is ready.
import { startSyncTriggers, SyncingScreen } from "@/sync";
import { defaultTillExtensions, type TillExtensions, type TillReadyHook } from "@/till";

// Synchronisation passes: at once, every 10 s while work waits, and when
// the network comes back. Each result tells the badge and refreshes the counts.
const syncWhileReady: TillReadyHook = (context) =>
  startSyncTriggers({
    credentials: () => context.credentials,
    onResult: (result) => {
      context.onConnectivityChange(result.networkOk);
      context.refreshCounts();
    },
  });

export const tillExtensions: TillExtensions = {
  ...defaultTillExtensions,
  screens: { ...defaultTillExtensions.screens, sync: SyncingScreen },
  onReady: [syncWhileReady],
};
