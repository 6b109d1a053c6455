// Turns the record of one sale into the receipt document the shell prints.
// The builder decides what the receipt says and in which order; the shell
// decides how it looks on paper (alignment, wrapping, padding to the width).
import type { Node } from "./printer";
import { defaultReceiptConfig, type ReceiptConfig } from "./receipt-config";

export interface ReceiptLine {
  name: string;
  itemCode: string;
  qty: number;
  /** List price before the line discount. */
  rate: number;
  /** Line total after the line discount. */
  amount: number;
  discountPercentage: number;
}

/**
 * One sale as fixed at checkout; only `invoiceNumber` changes later, when the
 * sale syncs. Stored snapshots may lack `config` or `balanceDue`.
 */
export interface ReceiptSnapshot {
  config?: ReceiptConfig | null;
  outletName: string;
  /** Empty text when no currency is known. */
  currency: string;
  cashierName: string;
  /** Local "YYYY-MM-DD HH:MM". */
  soldAt: string;
  lines: ReceiptLine[];
  subtotal: number;
  discountPercentage: number;
  discountApprovedBy: string | null;
  tax: number;
  total: number;
  paymentMethod: string;
  amountPaid: number;
  change: number;
  balanceDue?: number | null;
  invoiceNumber: string | null;
}

export interface ReceiptOptions {
  /** A copy: marked "*** REPRINT ***" under the header. */
  reprint?: boolean;
}

const receiptAmountFormat = new Intl.NumberFormat(undefined, {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

/** Receipts use the web view's own locale: grouping and exactly two decimals. */
export function formatReceiptAmount(amount: number): string {
  return receiptAmountFormat.format(amount);
}

/** The TOTAL line alone carries the currency; an empty currency leaves the leading blank. */
export function formatReceiptTotal(amount: number, currency: string): string {
  return `${currency} ${formatReceiptAmount(amount)}`;
}

const centred = (text: string): Node => ({ type: "text", text, align: "center" });
const row = (left: string, right: string, bold = false): Node =>
  bold ? { type: "columns", left, right, bold } : { type: "columns", left, right };
const rule = (): Node => ({ type: "rule" });
const blankLine = (): Node => ({ type: "feed", lines: 1 });

function itemRows(line: ReceiptLine, config: ReceiptConfig): Node[] {
  const code = config.showItemCodes ? ` [${line.itemCode}]` : "";
  const rows = [row(`${line.name}${code} x${String(line.qty)}`, formatReceiptAmount(line.amount))];
  if (line.discountPercentage > 0) {
    rows.push(row(`   ${String(line.discountPercentage)}% off @ ${formatReceiptAmount(line.rate)}`, ""));
  }
  return rows;
}

export function buildReceiptNodes(snapshot: ReceiptSnapshot, options: ReceiptOptions = {}): Node[] {
  const config = snapshot.config ?? defaultReceiptConfig;
  const nodes: Node[] = [{ type: "text", text: config.shopName, align: "center", bold: true, large: true }];
  if (config.headerNote) nodes.push(centred(config.headerNote));
  // Server settings reach the config unchecked: anything but a list prints no address.
  if (Array.isArray(config.addressLines)) {
    for (const address of config.addressLines) nodes.push(centred(address));
  }
  if (config.phone) nodes.push(centred(config.phone));
  if (config.taxId) nodes.push(centred(`NTN/STRN: ${config.taxId}`));
  if (options.reprint) {
    nodes.push({ type: "text", text: "*** REPRINT ***", align: "center", bold: true });
  }

  nodes.push(rule(), row("Date", snapshot.soldAt));
  if (config.showCashier) nodes.push(row("Cashier", snapshot.cashierName));
  nodes.push(row("Receipt", snapshot.invoiceNumber || "pending sync"), rule());

  for (const line of snapshot.lines) nodes.push(...itemRows(line, config));

  nodes.push(rule(), row("Subtotal", formatReceiptAmount(snapshot.subtotal)));
  if (snapshot.discountPercentage > 0) {
    const discount = (snapshot.subtotal * snapshot.discountPercentage) / 100;
    nodes.push(row(`Discount ${String(snapshot.discountPercentage)}%`, `-${formatReceiptAmount(discount)}`));
  }
  if (snapshot.tax > 0 && config.showTaxBreakdown) {
    nodes.push(row("Tax", formatReceiptAmount(snapshot.tax)));
  }
  nodes.push(row("TOTAL", formatReceiptTotal(snapshot.total, snapshot.currency), true), rule());

  nodes.push(row(snapshot.paymentMethod, formatReceiptAmount(snapshot.amountPaid)));
  if (snapshot.change > 0) nodes.push(row("Change", formatReceiptAmount(snapshot.change)));
  const balanceDue = snapshot.balanceDue ?? 0;
  if (balanceDue > 0) {
    nodes.push(row("Balance due (on account)", formatReceiptAmount(balanceDue), true));
  }

  if (typeof snapshot.discountApprovedBy === "string" && snapshot.discountApprovedBy !== "") {
    nodes.push(blankLine(), centred(`Discount approved by ${snapshot.discountApprovedBy}`));
  }
  if (config.footer) {
    nodes.push(blankLine());
    for (const part of config.footer.split("\n")) nodes.push(centred(part));
  }
  return nodes;
}
