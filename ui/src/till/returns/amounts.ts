// The arithmetic and records of a return or correction: which lines go back,
// what is refunded, what the manager is asked to approve, and the audit
// payloads (their keys and key order are a stored format).
import type { ReturnableSale, ReturnableSaleLine, SalePayment } from "@/api";
import type { TaxTemplate } from "@/data";
import { computeTax } from "@/till/cart";

/** Item code to the quantity to return; lines sharing a code share it. */
export type ReturnQuantities = Readonly<Record<string, number>>;

export interface SelectedLine {
  line: ReturnableSaleLine;
  qty: number;
}

export type VoidIntent = { kind: "void"; reason: string };
export type PaymentFixIntent = {
  kind: "payment-fix";
  wrongMode: string;
  correctMode: string;
  amount: number;
  reason: string;
};
export type CorrectionIntent = VoidIntent | PaymentFixIntent;
export type Intent = { kind: "return" } | CorrectionIntent;

export const intentDescriptions: Record<Intent["kind"], string> = {
  return: "Every return requires a manager's sign-off.",
  void: "Voiding a sale requires a manager's sign-off.",
  "payment-fix": "Correcting a payment method requires a manager's sign-off.",
};

/** A typed quantity held between 0 and what may still be returned; unreadable is 0. */
export function clampReturnQty(typed: string, returnableQty: number): number {
  const value = typed.trim() === "" ? 0 : Number(typed);
  if (!Number.isFinite(value)) return 0;
  return Math.max(0, Math.min(value, returnableQty));
}

/** The leading decimal number of a text, 0 when it starts with none. */
export function leadingNumber(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

const toCents = (amount: number) => Math.round(amount * 100);

/**
 * What the sale kept on each of its payment entries: the amount tendered less
 * the change given back. A cash sale of 1589.44 tendered with 2000 kept
 * 1589.44 on Cash; the change left the drawer and never stayed on any
 * method. Change is counted from the last tender, so it comes off the last
 * entries first. A sale paid in part (the rest on account) gave no change.
 */
export function keptPayments(sale: ReturnableSale): SalePayment[] {
  const tendered = sale.payments.reduce((sum, payment) => sum + toCents(payment.amount), 0);
  const total = Number.isFinite(sale.grand_total) ? toCents(sale.grand_total) : tendered;
  let change = Math.max(0, tendered - total);
  const kept = sale.payments.map((payment) => ({ ...payment }));
  for (let at = kept.length - 1; at >= 0 && change > 0; at -= 1) {
    const entry = kept[at]!;
    const given = Math.min(change, Math.max(0, toCents(entry.amount)));
    entry.amount = (toCents(entry.amount) - given) / 100;
    change -= given;
  }
  return kept;
}

/** The sale's lines in order with their return quantity, those above 0 only. */
export function selectedLines(sale: ReturnableSale, quantities: ReturnQuantities): SelectedLine[] {
  const selected: SelectedLine[] = [];
  for (const line of sale.lines) {
    const qty = quantities[line.item_code] ?? 0;
    if (qty > 0) selected.push({ line, qty });
  }
  return selected;
}

/** Returned quantity times the line rate, summed; not rounded. */
export function refundSubtotal(selected: readonly SelectedLine[]): number {
  let subtotal = 0;
  for (const { line, qty } of selected) subtotal += qty * line.rate;
  return subtotal;
}

/**
 * What the customer paid for the returned lines: their share at line rates
 * of the sale's grand total. The grand total already holds the whole-sale
 * discount and the tax as it was charged, so a discounted sale, or one taxed
 * at another rate than today's template, is never refunded more than was
 * paid. Only a sale whose total can't be read falls back to line rates plus
 * today's tax. Not rounded.
 */
export function refundTotal(
  sale: ReturnableSale,
  selected: readonly SelectedLine[],
  taxTemplate: TaxTemplate | null,
): number {
  const subtotal = refundSubtotal(selected);
  let sold = 0;
  for (const line of sale.lines) sold += line.qty * line.rate;
  if (typeof sale.grand_total === "number" && Number.isFinite(sale.grand_total) && sold > 0) {
    return (subtotal * sale.grand_total) / sold;
  }
  return subtotal + computeTax(subtotal, taxTemplate);
}

export function returnLines(selected: readonly SelectedLine[]): Array<{ item_code: string; qty: number }> {
  return selected.map(({ line, qty }) => ({ item_code: line.item_code, qty }));
}

export interface ReturnAuditPayload {
  original_invoice: string;
  lines: Array<{ item_code: string; qty: number }>;
  refund_payments: SalePayment[];
  approved_by: string;
}

export interface CorrectionAuditPayload {
  intent: CorrectionIntent;
  original_invoice: string;
  approved_by: string;
}

/** The intent with its keys in the stored order. */
export function storedIntent(intent: CorrectionIntent): CorrectionIntent {
  if (intent.kind === "void") return { kind: "void", reason: intent.reason };
  return {
    kind: "payment-fix",
    wrongMode: intent.wrongMode,
    correctMode: intent.correctMode,
    amount: intent.amount,
    reason: intent.reason,
  };
}

/**
 * What identifies one correction for a retry: the sale and the intent. The
 * approver is left out on purpose, so a retry approved by another manager
 * still reuses the id and the server books it once.
 */
export function correctionKey(originalInvoice: string, intent: CorrectionIntent): string {
  return JSON.stringify([originalInvoice, storedIntent(intent)]);
}
