// The child screens the till shows in its own place, one at a time, and the
// properties it hands each. A screen that is not plugged in shows nothing.
import { createContext, useContext, type ComponentType, type ReactNode } from "react";
import type { BackupConfig, OpenQuotation } from "@/api";
import type { HeldSale, LocalShift, PaymentMethod, TaxTemplate } from "@/data";
import { PrinterSettingsScreen, type ReceiptConfig } from "@/printing";
import type { DeviceCredentials, LocalCashier } from "@/access";
import type { CartLine } from "./cart";

type Currency = string | null;

export interface PrinterSettingsRouteProps {
  onClose: () => void;
}

export interface ReturnsRouteProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  currency: Currency;
  paymentMethods: PaymentMethod[];
  taxTemplate: TaxTemplate | null;
  onClose: () => void;
}

export interface ExpenseRouteProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  currency: Currency;
  expenseCategories: string[];
  localShiftId: string;
  onClose: () => void;
}

export interface QuotationsRouteProps {
  credentials: DeviceCredentials;
  cartHasItems: boolean;
  currency: Currency;
  onLoad: (quotation: OpenQuotation) => void | Promise<void>;
  onClose: () => void;
}

export type SyncTab = "sales" | "shifts";

export interface SyncRouteProps {
  credentials: DeviceCredentials;
  initialTab: SyncTab;
  onClose: () => void;
}

export interface HoldDialogRouteProps {
  itemCount: number;
  onHold: (label: string | null) => void | Promise<void>;
  onCancel: () => void;
}

export interface HeldSalesRouteProps {
  heldSales: HeldSale<CartLine>[];
  currency: Currency;
  currentCartHasItems: boolean;
  onResume: (held: HeldSale<CartLine>) => void | Promise<void>;
  onCancel: (held: HeldSale<CartLine>) => void | Promise<void>;
  onClose: () => void;
}

export interface CheckoutRouteProps {
  cart: readonly CartLine[];
  subtotal: number;
  outletName: string;
  currency: Currency;
  paymentMethods: PaymentMethod[];
  taxTemplate: TaxTemplate | null;
  receiptConfig: ReceiptConfig | null;
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  /** The open quotation the cart was loaded from, or null. */
  quotation: string | null;
  localShiftId: string;
  onClose: () => void;
  onCompleted: (networkOk: boolean) => void;
}

export interface CloseTillRouteProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  shift: LocalShift;
  currency: Currency;
  onCancel: () => void;
  onClosed: () => void;
}

export interface OpenTillRouteProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  onLogOut: () => void;
  onOpened: (shift: LocalShift) => void;
}

/** Route name to the properties its screen receives. */
export interface TillRouteProps {
  printerSettings: PrinterSettingsRouteProps;
  returns: ReturnsRouteProps;
  expense: ExpenseRouteProps;
  quotations: QuotationsRouteProps;
  sync: SyncRouteProps;
  holdDialog: HoldDialogRouteProps;
  heldSales: HeldSalesRouteProps;
  checkout: CheckoutRouteProps;
  closeTill: CloseTillRouteProps;
  openTill: OpenTillRouteProps;
}

export type TillRoute = keyof TillRouteProps;

export type TillScreens = { [Route in TillRoute]?: ComponentType<TillRouteProps[Route]> };

/** What the till's main layout stands in for when no child screen is shown. */
export type TillView = TillRoute | "loading" | "error" | "main" | "checkingShift";

export interface ChildRequests {
  printerSettings: boolean;
  returns: boolean;
  expense: boolean;
  quotations: boolean;
  sync: SyncTab | null;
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

/** Renders a route's screen when one is plugged in, else nothing. */
export function RouteSlot<Route extends TillRoute>({
  screens,
  route,
  props,
}: {
  screens: TillScreens;
  route: Route;
  props: TillRouteProps[Route];
}): ReactNode {
  const Screen = screens[route] as ComponentType<TillRouteProps[Route]> | undefined;
  return Screen ? <Screen {...props} /> : null;
}

// ---- hook points for the work of other modules ---------------------------

/** What the till offers the work it starts when it becomes ready. */
export interface TillReadyContext {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  onConnectivityChange: (online: boolean) => void;
  /** Shows a failure on the till screen, in the cashier's words. */
  showError: (text: string) => void;
  /** Reads the failed, pending, held and shifts-needing-sync counts again. */
  refreshCounts: () => void;
  /** The till's open shift as it stands now. */
  openShift: () => LocalShift | null;
  /** The backup configuration of the latest bootstrap since this sign-in. */
  backupConfig: () => BackupConfig | null;
}

/**
 * Work that runs while the till is ready (synchronisation passes, backup and
 * update checks): started once when the till becomes ready, given back its
 * cleanup when the till screen goes away.
 */
export type TillReadyHook = (context: TillReadyContext) => (() => void) | void;

/** What the till's cart looks like to the handlers that replace it whole. */
export interface TillCartControls {
  lines: () => readonly CartLine[];
  quotation: () => string | null;
  /** Replaces the cart, its quotation reference and empties the undo history. */
  replaceCart: (lines: readonly CartLine[], quotation: string | null) => void;
  setHeldSales: (list: HeldSale<CartLine>[]) => void;
  /** Drops a held sale's entry from the reminder's announcements. */
  forgetAnnouncement: (heldSaleId: string) => void;
  refreshCounts: () => void;
  focusSearch: () => void;
}

export interface CartHandlers {
  loadQuotationIntoCart: (quotation: OpenQuotation) => void | Promise<void>;
  holdCurrentCart: (label: string | null) => void | Promise<void>;
  resumeHeldSale: (held: HeldSale<CartLine>) => void | Promise<void>;
  cancelHeldSale: (held: HeldSale<CartLine>) => void | Promise<void>;
}

export interface TillExtensions {
  screens: TillScreens;
  onReady: readonly TillReadyHook[];
  /** The handlers behind the quotations, hold and held-sales screens. */
  cartHandlers?: (controls: TillCartControls) => CartHandlers;
  /** Told after every read of the till's open shift (a held update may install once none is open). */
  onOpenShiftRead?: (found: boolean, context: TillReadyContext) => void;
  /** Runs after a till closing (the shift-close backup); its failure is ignored. */
  onShiftClosed?: (context: TillReadyContext) => Promise<void>;
}

export const defaultTillExtensions: TillExtensions = {
  screens: { printerSettings: PrinterSettingsScreen },
  onReady: [],
};

const TillExtensionsContext = createContext<TillExtensions>(defaultTillExtensions);

/** Plugs child screens and background work into the till. */
export function TillExtensionsProvider({ value, children }: { value: TillExtensions; children: ReactNode }) {
  return <TillExtensionsContext.Provider value={value}>{children}</TillExtensionsContext.Provider>;
}

export function useTillExtensions(): TillExtensions {
  return useContext(TillExtensionsContext);
}
