// Development builds only: lets end-to-end tests drive backups and updates
// the way the till screen does (ready, opening and closing the till) before
// that screen exists to drive them. Never bundled into a release page.
import { setApiBaseUrl, type ApiCredentials, type BackupConfig } from "@/api";
import { closeLocalShift, getOpenShift, openLocalShift } from "@/data";
import { startShiftCloseBackup } from "./backup";
import { startUpkeep } from "./schedule";
import { installHeldUpdate, updaterState } from "./updater";

export interface UpkeepDevHooks {
  /** Signs in as far as upkeep cares: the server, the credentials and the schedule. */
  begin(serverUrl: string, credentials: ApiCredentials, backupConfig?: BackupConfig | null): void;
  /** The till becomes ready: checks at once and hourly. */
  ready(): void;
  /** Reads the open shift as the till does, and lets a held update go when there is none. */
  readOpenShift(): Promise<boolean>;
  openTill(): Promise<void>;
  /** Stores the closing, reads the open shift again and starts the closing's backup. */
  closeTill(): Promise<void>;
  state: typeof updaterState;
}

export function makeUpkeepDevHooks(): UpkeepDevHooks {
  let credentials: ApiCredentials = { apiKey: "", apiSecret: "" };
  let backupConfig: BackupConfig | null = null;
  let shiftOpen: boolean | null = null;
  let stop: (() => void) | null = null;

  const readOpenShift = async () => {
    shiftOpen = (await getOpenShift()) !== null;
    void installHeldUpdate(shiftOpen, credentials);
    return shiftOpen;
  };

  return {
    begin(serverUrl, given, config = null) {
      setApiBaseUrl(serverUrl);
      credentials = given;
      backupConfig = config;
    },
    ready() {
      stop?.();
      stop = startUpkeep({
        credentials: () => credentials,
        backupConfig: () => backupConfig,
        isShiftOpen: () => shiftOpen !== false,
      });
    },
    readOpenShift,
    async openTill() {
      await openLocalShift({ cashierRecordName: "CSH-0002", cashierDisplayName: "Omar Farooq", openingFloat: 0 });
      shiftOpen = true;
    },
    async closeTill() {
      const shift = await getOpenShift();
      if (shift) await closeLocalShift(shift.id, { countedCash: 0, closingNote: null, closedBy: "CSH-0002" });
      await readOpenShift();
      startShiftCloseBackup(credentials);
    },
    state: updaterState,
  };
}
