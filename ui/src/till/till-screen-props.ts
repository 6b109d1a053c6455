// What the application root hands the till screen while a cashier is signed in.
import type { RefObject } from "react";
import type { DeviceCredentials, LocalCashier } from "@/access";

/** The till's close-till action, while a till screen is shown. */
export type CloseShiftTrigger = () => void;

export interface TillScreenProps {
  /** Handed to every server call and child screen. */
  credentials: DeviceCredentials;
  /** The signed-in cashier. */
  cashier: LocalCashier;
  /** Signs the cashier out. */
  onLogOut: () => void;
  /** Whether the till has an open shift: false when first shown, then at every change. */
  onShiftOpenChange: (open: boolean) => void;
  /** Holds the till's close-till action while the till screen exists; emptied when it goes. */
  closeShiftTriggerRef: RefObject<CloseShiftTrigger | null>;
  /** Whether the server answered, after each server call. */
  onConnectivityChange: (reachable: boolean) => void;
}
