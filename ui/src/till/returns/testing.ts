// Test tooling for the till's returns, expenses, quotations and held-sale
// screens: the seed till's credentials, a manager with a PIN in the real
// shell's cashier store, and the approval panel driven as a cashier would.
import { screen } from "@testing-library/react";
import type { UserEvent } from "@testing-library/user-event";
import { setCashierPin, type DeviceCredentials, type LocalCashier } from "@/access";
import { SEED_DEVICE } from "../../../../tests/fake-server/server.mjs";

export const testCredentials: DeviceCredentials = {
  deviceRecordName: SEED_DEVICE.device,
  apiKey: SEED_DEVICE.api_key,
  apiSecret: SEED_DEVICE.api_secret,
  posProfile: SEED_DEVICE.pos_profile,
  serverUrl: "http://127.0.0.1:1/",
};

export const testCashier: LocalCashier = {
  cashierRecordName: "CSH-0002",
  displayName: "Omar Farooq",
  role: "Cashier",
  posRole: "Cashier",
};

export const testManager: LocalCashier = {
  cashierRecordName: "CSH-0001",
  displayName: "Ayesha Khan",
  role: "Manager",
  posRole: "Manager",
};

export const MANAGER_PIN = "2468";

/** Stores the seed roster's manager with a PIN in the shell's cashier store. */
export function addTestManager(): Promise<void> {
  return setCashierPin({ ...testManager, posProfile: SEED_DEVICE.pos_profile, pin: MANAGER_PIN });
}

/** Types the manager's PIN into the approval panel and presses Approve. */
export async function approveAsManager(user: UserEvent): Promise<void> {
  await user.type(await screen.findByLabelText(`PIN of ${testManager.displayName}`), MANAGER_PIN);
  await user.click(screen.getByRole("button", { name: "Approve" }));
}

/** A server address where nothing listens: every call fails unanswered. */
export const UNREACHABLE_URL = "http://127.0.0.1:1";
