// The outbox synchroniser, its triggers and the synchronisation status screens.
export {
  onSyncPassEnd,
  outcomeOfStoredSale,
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
  startSyncTriggers,
  syncWhilePending,
  type SyncTrigger,
  type SyncTriggerOptions,
} from "./triggers";
export { SyncingScreen, type SyncingScreenProps, type SyncingTab } from "./syncing-screen";
export { PendingSalesScreen, type PendingSalesScreenProps } from "./pending-sales-screen";
export { PendingShiftsScreen, type PendingShiftsScreenProps } from "./pending-shifts-screen";
