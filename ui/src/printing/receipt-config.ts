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

function textOr(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

/**
 * Key by key, flags by their truth value. A text the server sent as null
 * (or as anything but a text) falls back to its default, so a missing shop
 * name never makes the shell refuse a receipt.
 */
export function receiptConfigFromServer(settings: ServerReceiptConfig): ReceiptConfig {
  const fallback = defaultReceiptConfig;
  const lines = settings.address_lines;
  return {
    shopName: textOr(settings.shop_name, fallback.shopName),
    headerNote: textOr(settings.header_note, fallback.headerNote),
    addressLines: Array.isArray(lines)
      ? lines.filter((line): line is string => typeof line === "string")
      : fallback.addressLines,
    taxId: textOr(settings.tax_id, fallback.taxId),
    phone: textOr(settings.phone, fallback.phone),
    footer: textOr(settings.footer, fallback.footer),
    showCashier: Boolean(settings.show_cashier),
    showItemCodes: Boolean(settings.show_item_codes),
    showTaxBreakdown: Boolean(settings.show_tax_breakdown),
  };
}
