// The outlet's receipt header, footer and options, as the till keeps them.

export interface ReceiptConfig {
  shopName: string;
  headerNote: string;
  addressLines: readonly string[];
  taxId: string;
  phone: string;
  /** May hold line breaks: one printed line each. */
  footer: string;
  showCashier: boolean;
  showItemCodes: boolean;
  showTaxBreakdown: boolean;
}

export const defaultReceiptConfig: Readonly<ReceiptConfig> = Object.freeze({
  shopName: "Quorvanta POS",
  headerNote: "",
  addressLines: Object.freeze([]),
  taxId: "",
  phone: "",
  footer: "Thank you!",
  showCashier: true,
  showItemCodes: false,
  showTaxBreakdown: true,
});

/** The server's receipt settings as the bootstrap delivers them. */
export interface ServerReceiptConfig {
  shop_name: string;
  header_note: string;
  address_lines: string[];
  tax_id: string;
  phone: string;
  footer: string;
  show_cashier: unknown;
  show_item_codes: unknown;
  show_tax_breakdown: unknown;
}

/** Key by key; texts are taken as the server sent them, flags by their truth value. */
export function receiptConfigFromServer(settings: ServerReceiptConfig): ReceiptConfig {
  return {
    shopName: settings.shop_name,
    headerNote: settings.header_note,
    addressLines: settings.address_lines,
    taxId: settings.tax_id,
    phone: settings.phone,
    footer: settings.footer,
    showCashier: Boolean(settings.show_cashier),
    showItemCodes: Boolean(settings.show_item_codes),
    showTaxBreakdown: Boolean(settings.show_tax_breakdown),
  };
}
