// Backups on the server's schedule and at every till closing, and the
// shift-gated updater.
export {
  LAST_BACKUP_KEY,
  backupIfDue,
  exportBackupPayload,
  hoursSinceLastBackup,
  runBackup,
  startShiftCloseBackup,
  type BackupPayload,
} from "./backup";
export { encodeBackupPayload } from "./encoding";
export {
  FAILURE_REPORT_LIMIT,
  checkForUpdate,
  installHeldUpdate,
  sendUpdateStatus,
  updateStatusText,
  updaterState,
  type UpdaterState,
} from "./updater";
export { UPKEEP_INTERVAL_MS, runUpkeepChecks, startUpkeep, type UpkeepSources } from "./schedule";
export { createTillUpkeep, type TillUpkeep } from "./till";
