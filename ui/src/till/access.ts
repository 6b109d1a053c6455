// What the till needs from till access (device credentials, the signed-in
// cashier, the roster command), kept to the shapes that module hands out.
import { invoke } from "@/shell/invoke";

export interface DeviceCredentials {
  deviceRecordName: string;
  apiKey: string;
  apiSecret: string;
  posProfile: string;
  serverUrl: string;
}

/** The signed-in cashier, in the page's camelCase form. */
export interface LocalCashier {
  cashierRecordName: string;
  displayName: string;
  role: string;
  posRole: string;
}

export interface CashierRosterEntry {
  cashierRecordName: string;
  displayName: string;
  posRole: string;
}

/** Makes the till's PIN store follow the server's staff roster. */
export async function syncCashierRoster(roster: readonly CashierRosterEntry[]): Promise<void> {
  await invoke("sync_cashier_roster", { roster });
}
