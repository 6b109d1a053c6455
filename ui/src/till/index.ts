// The till screen, its cart rules, and the seam the work above it plugs into.
export { TillScreen, SILENT_REFRESH_MS, NOTICE_MS } from "./till-screen";
export type { CloseShiftTrigger, TillScreenProps } from "./till-screen-props";
export * from "./cart";
export * from "./extensions";
export * from "./routing";
export { parseQtyCode, isQtyCodeEntry, type QtyCode } from "./qty-code";
export { runBootstrap, type BootstrapResult } from "./bootstrap";
export { placeholderLogoUrl } from "./catalog-tile";
export { syncCashierRoster, type CashierRosterEntry, type DeviceCredentials, type LocalCashier } from "@/access";
