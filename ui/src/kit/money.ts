// Amounts are shown with two decimals, "." as the point and no grouping,
// whatever the locale. toFixed rounds the exact binary value, ties away from
// zero, and keeps the sign of a negative amount that rounds to zero.
function twoDecimals(amount: number): string {
  // toFixed switches to exponent notation from 1e21; such doubles are whole.
  if (Number.isFinite(amount) && Math.abs(amount) >= 1e21) {
    return `${BigInt(amount).toString()}.00`;
  }
  return amount.toFixed(2);
}

export function formatMoney(amount: number, currency?: string | null): string {
  return `${currency ?? ""} ${twoDecimals(amount)}`.trim();
}

/**
 * The amount to the cent exactly as `formatMoney` writes it, as a number: the
 * figure a cashier is shown, and so the one charged. Adding 0 turns -0 into 0.
 */
export function shownAmount(amount: number): number {
  return Number(twoDecimals(amount)) + 0;
}

// Typed amounts are never negative: keep digits and the first ".".
export function sanitizeDecimalInput(text: string): string {
  const kept = text.replace(/[^0-9.]/g, "");
  const point = kept.indexOf(".");
  if (point < 0) return kept;
  return kept.slice(0, point + 1) + kept.slice(point + 1).replaceAll(".", "");
}
