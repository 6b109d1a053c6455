// The cart's record, its arithmetic and the operations that change it. Every
// operation is a pure function from one cart to the next, so two operations
// run back to back (two quick scans) each see the changes of the one before.
import type { CatalogItem, TaxTemplate } from "@/data";

export interface CartLine {
  /** The item as it was when the line was made; later refreshes don't change it. */
  item: CatalogItem;
  qty: number;
  discountPercentage: number;
}

export interface UndoEntry {
  itemCode: string;
  qty: number;
}

export interface Cart {
  lines: readonly CartLine[];
  /** One entry per successful addition, the latest last. */
  undo: readonly UndoEntry[];
}

export const emptyCart: Cart = Object.freeze({ lines: Object.freeze([]), undo: Object.freeze([]) });

/** What the stock rule needs to know besides the cart. */
export interface StockPolicy {
  allowNegativeStock: boolean;
}

/** A change the stock rule may refuse: the next cart, or the refusal's message. */
export type CartChange = { ok: true; cart: Cart } | { ok: false; error: string };

/**
 * Numbers in messages: shortest decimal form, no grouping. Binary noise from
 * arithmetic (0.3 - 0.1 is 0.19999999999999998) is cut at 15 significant
 * digits, the most a decimal keeps unchanged through a double, so every
 * quantity a cashier or the server wrote reads back exactly as written.
 */
export function shortNumber(value: number): string {
  return Number.isFinite(value) ? String(Number(value.toPrecision(15))) : String(value);
}

/** Price after the line discount, times the quantity; not rounded. */
export function cartLineTotal(line: CartLine): number {
  const price = line.item.price ?? 0;
  return price * (1 - line.discountPercentage / 100) * line.qty;
}

export function cartSubtotal(lines: readonly CartLine[]): number {
  let subtotal = 0;
  for (const line of lines) subtotal += cartLineTotal(line);
  return subtotal;
}

/**
 * Tax on top of an amount: the template's row rates simply added up. No
 * template, or one without a rows list, gives no tax.
 */
export function computeTax(amount: number, taxTemplate: TaxTemplate | null | undefined): number {
  if (!taxTemplate || !Array.isArray(taxTemplate.rows)) return 0;
  let rate = 0;
  for (const row of taxTemplate.rows) rate += row.rate;
  return amount * (rate / 100);
}

/** The in-cart quantity of an item code across all its lines (tiles). */
export function inCartQty(lines: readonly CartLine[], itemCode: string): number {
  let total = 0;
  for (const line of lines) if (line.item.itemCode === itemCode) total += line.qty;
  return total;
}

// Fractional steps carry binary noise (0.2 + 0.1 is 0.30000000000000004):
// a sum that only noise puts above the stock is not above it.
function exceeds(wanted: number, stock: number): boolean {
  return wanted - stock > 1e-9 * Math.max(1, Math.abs(stock));
}

/** Whether the cart may hold delta more of the item: null, or the refusal. */
export function checkStock(
  lines: readonly CartLine[],
  item: CatalogItem,
  delta: number,
  policy: StockPolicy,
): string | null {
  if (policy.allowNegativeStock || !item.isStockItem) return null;
  const inCart = lines.find((line) => line.item.itemCode === item.itemCode)?.qty ?? 0;
  if (!exceeds(inCart + delta, item.stockQty)) return null;
  if (item.stockQty <= 0) return `${item.itemName} is out of stock.`;
  return `Only ${shortNumber(item.stockQty)} of ${item.itemName} left in stock.`;
}

/** Quantities changed by steps are kept to the cent; halves go up. */
export function roundQty(qty: number): number {
  return Math.round(qty * 100) / 100;
}

function withoutEmptyLines(lines: readonly CartLine[]): CartLine[] {
  return lines.filter((line) => line.qty > 0);
}

export function addToCart(cart: Cart, item: CatalogItem, qty: number, policy: StockPolicy): CartChange {
  const refusal = checkStock(cart.lines, item, qty, policy);
  if (refusal !== null) return { ok: false, error: refusal };
  const hasLine = cart.lines.some((line) => line.item.itemCode === item.itemCode);
  const lines = hasLine
    ? cart.lines.map((line) => (line.item.itemCode === item.itemCode ? { ...line, qty: line.qty + qty } : line))
    : [...cart.lines, { item, qty, discountPercentage: 0 }];
  return { ok: true, cart: { lines, undo: [...cart.undo, { itemCode: item.itemCode, qty }] } };
}

/** Minus, plus and undo: adds delta, rounds to the cent, drops lines at 0 or less. */
export function changeLineQty(cart: Cart, itemCode: string, delta: number): Cart {
  const lines = cart.lines.map((line) =>
    line.item.itemCode === itemCode ? { ...line, qty: roundQty(line.qty + delta) } : line,
  );
  return { ...cart, lines: withoutEmptyLines(lines) };
}

/** Exactly that quantity, not rounded; 0 or less removes the line. */
export function setLineQty(cart: Cart, itemCode: string, qty: number): Cart {
  const lines = cart.lines.map((line) => (line.item.itemCode === itemCode ? { ...line, qty } : line));
  return { ...cart, lines: withoutEmptyLines(lines) };
}

/** The line leaves the cart and takes its undo entries with it. */
export function removeLine(cart: Cart, itemCode: string): Cart {
  return {
    lines: cart.lines.filter((line) => line.item.itemCode !== itemCode),
    undo: cart.undo.filter((entry) => entry.itemCode !== itemCode),
  };
}

/** The discount held between 0 and the item's maximum (none when that is 0 or less). */
export function setLineDiscount(cart: Cart, itemCode: string, percent: number): Cart {
  const lines = cart.lines.map((line) => {
    if (line.item.itemCode !== itemCode) return line;
    const limit = line.item.maxDiscount > 0 ? line.item.maxDiscount : 0;
    return { ...line, discountPercentage: Math.min(Math.max(percent, 0), limit) };
  });
  return { ...cart, lines };
}

/** Takes back the last addition: the next cart and its notice, or null with nothing to undo. */
export function undoLastAdd(cart: Cart): { cart: Cart; notice: string } | null {
  const entry = cart.undo.at(-1);
  if (!entry) return null;
  const line = cart.lines.find((candidate) => candidate.item.itemCode === entry.itemCode);
  const next = changeLineQty({ ...cart, undo: cart.undo.slice(0, -1) }, entry.itemCode, -entry.qty);
  const notice = line ? `Removed ${shortNumber(entry.qty)} × ${line.item.itemName}` : "Removed last item";
  return { cart: next, notice };
}

/** The number a text starts with, or 0 when it holds none. */
export function leadingNumber(text: string): number {
  const value = Number.parseFloat(text);
  return Number.isNaN(value) ? 0 : value;
}

/**
 * The quantity field of a fractional line: a value above 0 must pass the
 * stock rule for the difference; 0, an empty field or a refusal-free value
 * is set as it stands.
 */
export function setLineQtyFromField(cart: Cart, itemCode: string, text: string, policy: StockPolicy): CartChange {
  const value = leadingNumber(text);
  const line = cart.lines.find((candidate) => candidate.item.itemCode === itemCode);
  if (!line) return { ok: true, cart };
  if (value > 0) {
    const refusal = checkStock(cart.lines, line.item, value - line.qty, policy);
    if (refusal !== null) return { ok: false, error: refusal };
  }
  return { ok: true, cart: setLineQty(cart, itemCode, value) };
}

/** The step of a line's plus and minus buttons. */
export function qtyStep(item: CatalogItem): number {
  return item.allowFraction ? 0.1 : 1;
}

/** The plus button: the stock rule for one step, then the step. */
export function increaseLineQty(cart: Cart, line: CartLine, policy: StockPolicy): CartChange {
  const step = qtyStep(line.item);
  const refusal = checkStock(cart.lines, line.item, step, policy);
  if (refusal !== null) return { ok: false, error: refusal };
  return { ok: true, cart: changeLineQty(cart, line.item.itemCode, step) };
}

/** The minus button: one step down, no stock check. */
export function decreaseLineQty(cart: Cart, line: CartLine): Cart {
  return changeLineQty(cart, line.item.itemCode, -qtyStep(line.item));
}
