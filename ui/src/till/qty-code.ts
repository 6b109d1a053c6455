// Entries of the search field such as "3*SKU010" or "2.5 x 1001": a
// quantity, "*" or "x", and the code.
const qtyCodePattern = /^(\d+(?:\.\d+)?)\s*[*x]\s*(.+)$/i;

export interface QtyCode {
  qty: number;
  code: string;
}

/** Whether a trimmed entry has the quantity-times-code form. */
export function isQtyCodeEntry(text: string): boolean {
  return qtyCodePattern.test(text);
}

/** The quantity and code of an entry; null when its quantity is 0. */
export function parseQtyCode(text: string): QtyCode | null {
  const trimmed = text.trim();
  const match = qtyCodePattern.exec(trimmed);
  if (!match) return { qty: 1, code: trimmed };
  const qty = Number(match[1]);
  if (qty === 0) return null;
  return { qty, code: (match[2] ?? "").trim() };
}
