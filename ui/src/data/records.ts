// The records the local store hands out (camelCase over the snake_case
// columns of catalog.db), and the shapes of what it is given to store.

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

// The parts of the server's bootstrap answer that the catalogue refresh
// stores. The server's full answer type is assignable to CatalogBootstrap.

export interface BootstrapItemGroup {
  name: string;
  item_group_name: string | null;
  parent_item_group: string | null;
  is_group: number;
}

export interface BootstrapBarcode {
  barcode: string;
  barcode_type: string | null;
  uom: string | null;
}

export interface BootstrapItem {
  item_code: string;
  item_name: string;
  item_group: string | null;
  stock_uom: string | null;
  image: string | null;
  image_thumbnail: string | null;
  has_variants: number;
  variant_of: string | null;
  price: number | null;
  stock_qty: number;
  max_discount: number;
  is_stock_item: number;
  allow_fraction: number;
  barcodes: BootstrapBarcode[];
}

export interface Outlet {
  company?: string | null;
  pos_profile?: string | null;
  currency?: string | null;
}

export interface PaymentMethod {
  mode_of_payment: string;
  default?: boolean;
}

export interface TaxTemplate {
  rows: { rate: number }[];
}

export interface ServerReceiptConfig {
  shop_name?: string | null;
  header_note?: string | null;
  address_lines?: string[] | null;
  tax_id?: string | null;
  phone?: string | null;
  footer?: string | null;
  show_cashier?: unknown;
  show_item_codes?: unknown;
  show_tax_breakdown?: unknown;
}

export interface StockSettings {
  allow_negative_stock: number | boolean;
}

export interface CatalogBootstrap {
  item_groups: BootstrapItemGroup[];
  items: BootstrapItem[];
  catalog_version?: string | number | null;
  outlet?: Outlet | null;
  payment_methods?: PaymentMethod[] | null;
  expense_categories?: string[] | null;
  tax_template?: TaxTemplate | null;
  receipt?: ServerReceiptConfig | null;
  stock_settings: StockSettings;
}

// ---- sales queue, device actions, held sales -------------------------------------

/** A JSON object stored whole in one column (sale payload, receipt snapshot). */
export type StoredObject = object;

export type SaleStatus = "pending" | "synced" | "failed";

export interface QueuedSale<Payload = StoredObject, Snapshot = StoredObject> {
  clientTransactionId: string;
  payload: Payload;
  status: SaleStatus;
  createdAt: string;
  syncedAt: string | null;
  salesInvoice: string | null;
  errorMessage: string | null;
  grandTotal: number;
  cashierName: string | null;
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
