// The business server's request and answer records, in the server's own
// snake_case. Only the members listed are read; the server may send more.

/** The part of the stored device credentials that authorises a call. */
export interface ApiCredentials {
  apiKey: string;
  apiSecret: string;
}

export interface PostingDateTime {
  /** YYYY-MM-DD, local time. */
  posting_date: string;
  /** HH:MM:SS, 24-hour, local time. */
  posting_time: string;
}

// ----- activation and cashiers

export interface ActivationResponse {
  device: string;
  api_key: string;
  api_secret: string;
  pos_profile: string;
}

export type PosRole = "Manager" | "Cashier";

export interface ProvisionResponse {
  cashier: string;
  cashier_name: string;
  role: string;
  pos_role: PosRole;
}

export type ResetPinResponse = Omit<ProvisionResponse, "role">;

// ----- bootstrap

export interface BootstrapItemGroup {
  name: string;
  item_group_name: string | null;
  parent_item_group: string | null;
  is_group: 0 | 1;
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
  /** Server-relative, starting with "/"; shown through `apiUrl`. */
  image_thumbnail: string | null;
  has_variants: 0 | 1;
  variant_of: string | null;
  /** Null sells at 0. */
  price: number | null;
  stock_qty: number;
  /** Percent; 0 means the item takes no line discount. */
  max_discount: number;
  is_stock_item: 0 | 1;
  allow_fraction: 0 | 1;
  barcodes: BootstrapBarcode[];
}

// The server sends null for a setting left unset.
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
  rows: Array<{ rate: number }>;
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
  /** 1 when the outlet may sell below zero stock. */
  allow_negative_stock: unknown;
}

export interface BootstrapCashier {
  name: string;
  cashier_name: string;
  pos_role: PosRole;
}

export interface BackupConfig {
  enabled: boolean;
  /** 0 or less means no scheduled backups. */
  backups_per_day: number;
}

export interface BootstrapResponse {
  item_groups: BootstrapItemGroup[];
  items: BootstrapItem[];
  catalog_version?: string | number;
  outlet?: Outlet;
  payment_methods?: PaymentMethod[];
  expense_categories?: string[];
  tax_template?: TaxTemplate | null;
  receipt?: ServerReceiptConfig | null;
  stock_settings: StockSettings;
  cashiers: BootstrapCashier[];
  backup_config?: BackupConfig;
}

// ----- sales, shifts, expenses

export interface SalePayloadItem {
  item_code: string;
  qty: number;
  rate: number;
  discount_percentage: number;
}

export interface SalePayment {
  mode_of_payment: string;
  amount: number;
}

/** One sale as the server receives it; optional members are left out when none. */
export interface SalePayload {
  client_transaction_id: string;
  posting_date: string;
  posting_time: string;
  cashier: string;
  items: SalePayloadItem[];
  payments: SalePayment[];
  additional_discount_percentage?: number;
  discount_approved_by?: string;
  quotation?: string;
  customer_mobile?: string;
  customer_name?: string;
  customer_address?: string;
}

/**
 * The stored payload with the server's shift name added; left out when a
 * sale is sent again before its shift's opening has reached the server.
 */
export type CompleteSaleBody = SalePayload & { shift?: string };

export interface CompleteSaleResponse {
  sales_invoice: string;
}

export interface OpenShiftBody {
  client_transaction_id: string;
  cashier: string;
  opening_float: number;
  opening_time: string;
}

export interface OpenShiftResponse {
  name: string;
}

export interface CloseShiftBody {
  client_transaction_id: string;
  shift: string;
  counted_cash: number;
  closing_note?: string | null;
  closed_by?: string | null;
  closing_time?: string | null;
}

export interface RecordExpenseBody {
  client_transaction_id: string;
  shift: string;
  cashier: string;
  approved_by: string;
  category: string;
  amount: number;
  description: string;
  expense_time: string;
}

export interface RecordExpenseResponse {
  expense: string;
}

// ----- look-ups

export interface CustomerMatch {
  customer_name: string;
  /** The customer's phone as the server keeps it. */
  mobile_no?: string | null;
}

export interface OpenQuotationItem {
  item_code: string;
  item_name: string;
  qty: number;
  rate: number;
}

export interface OpenQuotation {
  name: string;
  inquirer_name: string | null;
  inquirer_phone: string | null;
  valid_till: string | null;
  grand_total: number;
  items: OpenQuotationItem[];
}

export interface ReturnableSaleLine {
  item_code: string;
  item_name: string;
  qty: number;
  rate: number;
  already_returned_qty: number;
  returnable_qty: number;
}

export interface ReturnableSale {
  sales_invoice: string;
  posting_date: string;
  grand_total: number;
  lines: ReturnableSaleLine[];
  payments: SalePayment[];
}

// ----- returns and corrections

export interface ProcessReturnBody {
  client_transaction_id: string;
  original_invoice: string;
  posting_date: string;
  posting_time: string;
  cashier: string;
  lines: Array<{ item_code: string; qty: number }>;
  refund_payments: SalePayment[];
  approved_by: string;
  reason?: string | null;
}

export interface ReturnResponse {
  /** The return document. */
  sales_invoice: string;
  /** Negative for a refund. */
  grand_total: number;
  return_against: string;
}

export interface VoidSaleBody {
  client_transaction_id: string;
  original_invoice: string;
  cashier: string;
  approved_by: string;
  reason: string;
}

export interface CorrectPaymentMethodBody {
  client_transaction_id: string;
  original_invoice: string;
  cashier: string;
  approved_by: string;
  wrong_mode_of_payment: string;
  correct_mode_of_payment: string;
  amount: number;
  reason?: string | null;
}

export interface CorrectionResponse {
  correction: string;
  /** "Void Sale" for a void. */
  correction_type: string;
  original_invoice: string;
  journal_entry?: string;
}

// ----- upkeep

export type BackupTrigger = "Scheduled" | "Shift Close";

export interface UploadBackupBody {
  trigger: BackupTrigger;
  payload_base64: string;
  app_version?: string | null;
}
