// Which screen the till shows in its own place: the child screens the
// cashier asked for, one at a time, and the till's own loading, error and
// opening lines.
import type { SyncingTab } from "@/sync";

/** What the till's main layout stands in for when no child screen is shown. */
export type TillView = keyof ChildRequests | "openTill" | "loading" | "error" | "main" | "checkingShift";

export interface ChildRequests {
  printerSettings: boolean;
  returns: boolean;
  expense: boolean;
  quotations: boolean;
  sync: SyncingTab | null;
  holdDialog: boolean;
  heldSales: boolean;
  checkout: boolean;
  closeTill: boolean;
}

export const noRequests: ChildRequests = {
  printerSettings: false,
  returns: false,
  expense: false,
  quotations: false,
  sync: null,
  holdDialog: false,
  heldSales: false,
  checkout: false,
  closeTill: false,
};

export type TillState = "checking" | "syncing" | "ready" | "error";

/** The first row of the routing table whose condition holds. */
export function pickView(
  requests: ChildRequests,
  tillState: TillState,
  shiftKnown: boolean,
  hasOpenShift: boolean,
): TillView {
  if (requests.printerSettings) return "printerSettings";
  if (requests.returns) return "returns";
  if (requests.expense && hasOpenShift) return "expense";
  if (requests.quotations) return "quotations";
  if (requests.sync !== null) return "sync";
  if (requests.holdDialog) return "holdDialog";
  if (requests.heldSales) return "heldSales";
  if (requests.checkout && hasOpenShift) return "checkout";
  if (tillState === "checking" || tillState === "syncing") return "loading";
  if (tillState === "error") return "error";
  if (requests.closeTill && hasOpenShift) return "closeTill";
  if (shiftKnown && !hasOpenShift) return "openTill";
  if (shiftKnown) return "main";
  return "checkingShift";
}
