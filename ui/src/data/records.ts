// The records the local store hands out (camelCase over the snake_case
// columns of catalog.db), and the shapes of what it is given to store.
import type { BootstrapResponse } from "@/api";

// ---- catalogue and settings ----------------------------------------------------

export interface CatalogItem {
  itemCode: string;
  itemName: string;
  itemGroup: string | null;
  stockUom: string | null;
  price: number | null;
  /** Server-relative path. */
  imageThumbnail: string | null;
  stockQty: number;
  /** Percent. */
  maxDiscount: number;
  isStockItem: boolean;
  allowFraction: boolean;
  /** The item's first barcode, or the one it was found by. */
  barcode: string | null;
}

export interface ItemGroupCount {
  itemGroup: string;
  itemCount: number;
}

/** The keys of sync_meta, all written together by each catalogue refresh. */
export type SyncMetaKey =
  | "catalog_version"
  | "synced_at"
  | "outlet"
  | "payment_methods"
  | "expense_categories"
  | "tax_template"
  | "receipt"
  | "allow_negative_stock";

// What the catalogue refresh stores of the server's bootstrap answer. The
// answer's shapes belong to the API client; the settings readers hand out
// the stored settings in those same shapes.
export type { Outlet, PaymentMethod, ServerReceiptConfig, TaxTemplate } from "@/api";

export type CatalogBootstrap = Pick<
  BootstrapResponse,
  | "item_groups"
  | "items"
  | "catalog_version"
  | "outlet"
  | "payment_methods"
  | "expense_categories"
  | "tax_template"
  | "receipt"
  | "stock_settings"
>;

// ---- sales queue, device actions, held sales -------------------------------------

/** A JSON object stored whole in one column (sale payload, receipt snapshot). */
export type StoredObject = object;

export type SaleStatus = "pending" | "synced" | "failed";

export interface QueuedSale<Payload = StoredObject, Snapshot = StoredObject> {
  clientTransactionId: string;
  /** Null when the stored text no longer parses: such a sale cannot be sent. */
  payload: Payload | null;
  status: SaleStatus;
  createdAt: string;
  syncedAt: string | null;
  salesInvoice: string | null;
  errorMessage: string | null;
  grandTotal: number;
  cashierName: string | null;
  /** Null when there is none or its stored text no longer parses (it only serves reprints). */
  receiptSnapshot: Snapshot | null;
  localShiftId: string | null;
}

export interface NewQueuedSale<Payload = StoredObject, Snapshot = StoredObject> {
  clientTransactionId: string;
  payload: Payload;
  grandTotal: number;
  cashierName: string;
  localShiftId: string | null;
  receiptSnapshot: Snapshot | null;
}

export type DeviceActionKind = "process_return" | "void_sale" | "correct_payment_method";

export interface DeviceAction {
  clientTransactionId: string;
  action: DeviceActionKind;
  payload: StoredObject;
}

export interface HeldSale<Line = unknown> {
  id: string;
  label: string | null;
  cart: Line[];
  quotationRef: string | null;
  createdAt: string;
}

export interface NewHeldSale<Line = unknown> {
  label: string | null;
  cart: Line[];
  quotationRef: string | null;
}

// ---- shifts and expenses ------------------------------------------------------

export type OpenSyncStatus = "pending" | "synced" | "failed";
export type CloseSyncStatus = "not_closed" | "pending" | "synced" | "failed";

export interface LocalShift {
  id: string;
  cashierRecordName: string;
  cashierDisplayName: string;
  openingFloat: number;
  openedAt: string;
  status: "open" | "closed";
  countedCash: number | null;
  closingNote: string | null;
  closedBy: string | null;
  closedAt: string | null;
  closeClientTransactionId: string | null;
  serverName: string | null;
  openSyncStatus: OpenSyncStatus;
  openSyncError: string | null;
  closeSyncStatus: CloseSyncStatus;
  closeSyncError: string | null;
}

export interface ShiftOpening {
  cashierRecordName: string;
  cashierDisplayName: string;
  openingFloat: number;
}

export interface ShiftClosing {
  countedCash: number;
  closingNote: string | null;
  closedBy: string;
}

export interface NewLocalExpense {
  localShiftId: string;
  cashierRecordName: string;
  approvedByRecordName: string;
  category: string;
  amount: number;
  description: string;
}

export interface LocalExpense extends NewLocalExpense {
  id: string;
  recordedAt: string;
  serverName: string | null;
  syncStatus: "pending" | "synced" | "failed";
  syncError: string | null;
}
