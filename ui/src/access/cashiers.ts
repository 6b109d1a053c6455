// The page's wrappers of the shell's cashier commands. PINs are hashed and
// checked only in the shell; a command's error text rejects the wrapper.
import { invoke } from "@/shell/invoke";

/** A cashier known on this till, as the page holds it. */
export interface LocalCashier {
  cashierRecordName: string;
  displayName: string;
  role: string;
  posRole: string;
}

/** One entry of the staff roster the server sends with every bootstrap. */
export interface CashierRosterEntry {
  cashierRecordName: string;
  displayName: string;
  posRole: string;
}

export interface SetCashierPinInput extends LocalCashier {
  posProfile: string;
  pin: string;
}

interface ShellLocalCashier {
  cashier_record_name: string;
  display_name: string;
  role: string;
  pos_role: string;
}

export async function listLocalCashiers(): Promise<LocalCashier[]> {
  const listed = await invoke<ShellLocalCashier[]>("list_local_cashiers");
  return listed.map((cashier) => ({
    cashierRecordName: cashier.cashier_record_name,
    displayName: cashier.display_name,
    role: cashier.role,
    posRole: cashier.pos_role,
  }));
}

export async function setCashierPin(input: SetCashierPinInput): Promise<void> {
  await invoke<null>("set_cashier_pin", {
    cashierRecordName: input.cashierRecordName,
    displayName: input.displayName,
    role: input.role,
    posRole: input.posRole,
    posProfile: input.posProfile,
    pin: input.pin,
  });
}

export function verifyCashierPin(cashierRecordName: string, pin: string): Promise<boolean> {
  return invoke<boolean>("verify_cashier_pin", { cashierRecordName, pin });
}

export async function syncCashierRoster(roster: CashierRosterEntry[]): Promise<void> {
  await invoke<null>("sync_cashier_roster", { roster });
}

/** Only exactly "Manager" (case matters) approves. */
export function isManager(cashier: LocalCashier): boolean {
  return cashier.posRole === "Manager";
}

/** The shortest PIN the till accepts, and the longest the widgets take. */
export const MIN_PIN_LENGTH = 4;
export const MAX_PIN_LENGTH = 6;
