// The one reader of typed amounts and percentages: digits and at most one
// decimal point, read exactly or refused with what to type. A trailing point
// ("12.") reads as 12 and a leading one (".5") as 0.5: both are what a
// cashier means, and neither hides a digit. An empty field is no number;
// what that means is the screen's to say.

export type TypedNumber = { ok: true; value: number | null } | { ok: false; error: string };

const decimalText = /^(\d*)(?:\.(\d*))?$/;

function readDecimal(text: string, maxDecimals: number | null, error: string): TypedNumber {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: true, value: null };
  const match = decimalText.exec(trimmed);
  const whole = match?.[1] ?? "";
  const decimals = match?.[2] ?? "";
  if (!match || whole + decimals === "") return { ok: false, error };
  if (maxDecimals !== null && decimals.length > maxDecimals) return { ok: false, error };
  return { ok: true, value: Number(`${whole === "" ? "0" : whole}.${decimals === "" ? "0" : decimals}`) };
}

/** Money: digits with at most one point and two decimals. */
export function readMoney(text: string): TypedNumber {
  return readDecimal(
    text,
    2,
    `"${text.trim()}" isn't an amount. Type digits with at most two decimals, like 1500 or 12.50 (no commas).`,
  );
}

/** A percentage: digits with at most one point. */
export function readPercent(text: string): TypedNumber {
  return readDecimal(text, null, `"${text.trim()}" isn't a percentage. Type digits, like 10 or 12.5.`);
}
