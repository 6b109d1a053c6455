// The two records a confirmed checkout fixes: the sale body the server will
// receive and the receipt snapshot printed now and for every copy.
import type { PostingDateTime, SalePayload } from "@/api";
import { defaultReceiptConfig, type ReceiptConfig, type ReceiptSnapshot } from "@/printing";
import type { LocalCashier } from "@/access";
import { cartLineTotal, type CartLine } from "../cart";
import type { CheckoutAmounts } from "./amounts";

export interface SaleDraft {
  clientTransactionId: string;
  postedAt: PostingDateTime;
  cart: readonly CartLine[];
  subtotal: number;
  amounts: CheckoutAmounts;
  cashier: LocalCashier;
  /** Above 0 only together with an approver. */
  discountPercentage: number;
  approver: LocalCashier | null;
  paymentMethod: string | null;
  quotation: string | null;
  phone: string;
  name: string;
  address: string;
  outletName: string;
  currency: string | null;
  receiptConfig: ReceiptConfig | null;
}

/** The method paid with; a sale put wholly on account with none chosen reads "Cash". */
function paidWith(draft: SaleDraft): string {
  return draft.paymentMethod ?? "Cash";
}

function hasDiscount(draft: SaleDraft): boolean {
  return draft.discountPercentage > 0 && draft.approver !== null;
}

function optionalText(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** Optional members are left out (not sent as null) when there is nothing to send. */
export function buildSalePayload(draft: SaleDraft): SalePayload {
  const discounted = hasDiscount(draft);
  const payload: SalePayload = {
    client_transaction_id: draft.clientTransactionId,
    posting_date: draft.postedAt.posting_date,
    posting_time: draft.postedAt.posting_time,
    cashier: draft.cashier.cashierRecordName,
    items: draft.cart.map((line) => ({
      item_code: line.item.itemCode,
      qty: line.qty,
      rate: (line.item.price ?? 0) * (1 - (line.discountPercentage ?? 0) / 100),
      discount_percentage: line.discountPercentage ?? 0,
    })),
    payments: [{ mode_of_payment: paidWith(draft), amount: draft.amounts.received }],
    additional_discount_percentage: discounted ? draft.discountPercentage : undefined,
    discount_approved_by: discounted ? draft.approver!.cashierRecordName : undefined,
    quotation: draft.quotation ?? undefined,
    customer_mobile: optionalText(draft.phone),
    customer_name: optionalText(draft.name),
    customer_address: optionalText(draft.address),
  };
  // JSON leaves out undefined members, but the stored record should not
  // carry them either.
  for (const key of Object.keys(payload) as (keyof SalePayload)[]) {
    if (payload[key] === undefined) delete payload[key];
  }
  return payload;
}

export function buildReceiptSnapshot(draft: SaleDraft): ReceiptSnapshot {
  const discounted = hasDiscount(draft);
  return {
    config: draft.receiptConfig ?? { ...defaultReceiptConfig, shopName: draft.outletName },
    outletName: draft.outletName,
    currency: draft.currency ?? "",
    cashierName: draft.cashier.displayName,
    soldAt: `${draft.postedAt.posting_date} ${draft.postedAt.posting_time.slice(0, 5)}`,
    lines: draft.cart.map((line) => ({
      name: line.item.itemName,
      itemCode: line.item.itemCode,
      qty: line.qty,
      rate: line.item.price ?? 0,
      amount: cartLineTotal(line),
      discountPercentage: line.discountPercentage ?? 0,
    })),
    subtotal: draft.subtotal,
    discountPercentage: discounted ? draft.discountPercentage : 0,
    discountApprovedBy: discounted ? draft.approver!.displayName : null,
    tax: draft.amounts.tax,
    total: draft.amounts.total,
    paymentMethod: paidWith(draft),
    amountPaid: draft.amounts.received,
    change: draft.amounts.change > 0 ? draft.amounts.change : 0,
    balanceDue: draft.amounts.balanceDue,
    invoiceNumber: null,
  };
}
