// The outlet's receipt header, footer and options, as the till keeps them.
import type { ServerReceiptConfig } from "@/data/records";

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

/**
 * Key by key, flags by their truth value. Texts are taken as the server sent
 * them: the builder skips optional ones that are missing, and a shop name
 * that is not a text makes the shell refuse the receipt.
 */
export function receiptConfigFromServer(settings: ServerReceiptConfig): ReceiptConfig {
  return {
    shopName: settings.shop_name as string,
    headerNote: settings.header_note as string,
    addressLines: settings.address_lines as string[],
    taxId: settings.tax_id as string,
    phone: settings.phone as string,
    footer: settings.footer as string,
    showCashier: Boolean(settings.show_cashier),
    showItemCodes: Boolean(settings.show_item_codes),
    showTaxBreakdown: Boolean(settings.show_tax_breakdown),
  };
}
