// The outbox synchroniser, its triggers and the synchronisation status screens.
export {
  onSyncPassEnd,
  recordSale,
  runSyncPass,
  syncShiftOpen,
  syncShiftSales,
  syncShiftExpenses,
  syncShiftClose,
  type QueuedReason,
  type RecordSaleOutcome,
  type SyncPassEnd,
  type SyncPassResult,
} from "./engine";
export { retrySale, retryShiftSync } from "./retry";
export { unsavedAnswerText } from "./screen-text";
export {
  SYNC_INTERVAL_MS,
  readSyncCounts,
  startSyncTriggers,
  syncWhilePending,
  useSyncTriggers,
  type SyncCounts,
  type SyncTrigger,
  type SyncTriggerOptions,
  type UseSyncTriggersOptions,
} from "./triggers";
export { SyncingScreen, type SyncingScreenProps, type SyncingTab } from "./syncing-screen";
export { PendingSalesScreen, type PendingSalesScreenProps } from "./pending-sales-screen";
export { PendingShiftsScreen, type PendingShiftsScreenProps } from "./pending-shifts-screen";
