import { describe, expect, it } from "vitest";
import { formatMoney, sanitizeDecimalInput } from "./money";

describe("formatMoney", () => {
  it.each<[number, string | null | undefined, string]>([
    [1234.5, "USD", "USD 1234.50"],
    [1234.5, undefined, "1234.50"],
    [1234.5, null, "1234.50"],
    [1234.5, "", "1234.50"],
    [0, "KES", "KES 0.00"],
    [0.125, undefined, "0.13"], // exactly half-way: away from zero
    [-0.125, undefined, "-0.13"],
    [1.005, undefined, "1.00"], // stored just below 1.005
    [2.675, undefined, "2.67"],
    [-2.5, "USD", "USD -2.50"],
    [-0.001, "USD", "USD -0.00"], // negative stays negative when it rounds to zero
    [1234567.891, undefined, "1234567.89"], // no grouping
    [1e21, undefined, "1000000000000000000000.00"],
    [-2e22, "USD", "USD -20000000000000000000000.00"],
  ])("formatMoney(%s, %s) is %j", (amount, currency, expected) => {
    expect(formatMoney(amount, currency)).toBe(expected);
  });
});

describe("sanitizeDecimalInput", () => {
  it.each([
    ["12.3.4", "12.34"],
    ["1,234.50", "1234.50"],
    ["-5", "5"],
    ["..5", ".5"],
    ["5..", "5."],
    ["abc", ""],
    ["", ""],
    ["1e5", "15"],
    ["007.50", "007.50"],
    [".", "."],
    ["12.", "12."],
    ["1.2345678", "1.2345678"],
    [" 4 5 ", "45"],
    ["١٢", ""], // only ASCII digits count
  ])("sanitizeDecimalInput(%j) is %j", (text, expected) => {
    expect(sanitizeDecimalInput(text)).toBe(expected);
  });
});
