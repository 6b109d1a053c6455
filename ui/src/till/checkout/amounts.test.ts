import { describe, expect, it } from "vitest";
import { formatMoney } from "@/kit";
import { canConfirm, checkoutAmounts, initialPaymentMethod, readPercentage, toCent } from "./amounts";

describe("checkout amounts", () => {
  it.each([
    [0.005, 0.01],
    [-0.005, 0],
    [5.0105, 5.01],
    [-37.0000000001, -37],
    [1.234999, 1.23],
    // Half a cent in decimals that binary arithmetic puts a hair off the half.
    [0.49 - 0.495, 0],
    [38.98 - 38.985, 0],
    [4.9 - 4.895, 0.01],
  ])("toCent(%s) is %s", (amount, cents) => {
    expect(Object.is(toCent(amount), cents)).toBe(true);
  });

  it.each([
    [34.5, 13],
    [0.45, 10],
    [0.7, 5],
  ])("the exact amount of %s at a tax rate of %s, as shown, pays it in full", (subtotal, rate) => {
    const taxTemplate = { rows: [{ rate }] };
    const total = checkoutAmounts({ subtotal, discountPercentage: 0, taxTemplate, receivedText: "", onAccount: false }).total;
    const amounts = checkoutAmounts({
      subtotal,
      discountPercentage: 0,
      taxTemplate,
      receivedText: formatMoney(total),
      onAccount: false,
    });
    expect(amounts.change).toBe(0);
    expect(canConfirm({ lineCount: 1, paymentMethod: "Cash", amounts, onAccount: false, phone: "" })).toBe(true);
  });

  it("discount, tax, change and balance follow the whole-sale example", () => {
    const base = { subtotal: 100, discountPercentage: 25, taxTemplate: { rows: [{ rate: 10 }, { rate: 6 }] } };
    expect(checkoutAmounts({ ...base, receivedText: "50", onAccount: false })).toEqual({
      net: 75, tax: 12, total: 87, received: 50, change: -37, balanceDue: 0,
    });
    expect(checkoutAmounts({ ...base, receivedText: "50", onAccount: true }).balanceDue).toBe(37);
    expect(checkoutAmounts({ ...base, receivedText: "100", onAccount: true })).toMatchObject({ change: 13, balanceDue: 0 });
    expect(checkoutAmounts({ ...base, receivedText: ".", onAccount: true })).toMatchObject({ received: 0, balanceDue: 87 });
  });

  it.each([
    ["150", 100],
    ["", 0],
    [".", 0],
    ["12.5", 12.5],
  ])("a discount typed as %j applies %s percent", (text, percent) => {
    expect(readPercentage(text)).toBe(percent);
  });

  it("takes the default payment method, else the first, else none", () => {
    expect(initialPaymentMethod([{ mode_of_payment: "Card" }, { mode_of_payment: "Cash", default: true }])).toBe("Cash");
    expect(initialPaymentMethod([{ mode_of_payment: "Card", default: false }])).toBe("Card");
    expect(initialPaymentMethod([])).toBeNull();
  });

  const amounts = (receivedText: string, onAccount = false) =>
    checkoutAmounts({ subtotal: 87, discountPercentage: 0, taxTemplate: null, receivedText, onAccount });

  it.each([
    ["cash paid in full", { lineCount: 1, paymentMethod: "Cash", amounts: amounts("87"), onAccount: false, phone: "" }, true],
    ["short without account", { lineCount: 1, paymentMethod: "Cash", amounts: amounts("50"), onAccount: false, phone: "" }, false],
    ["nothing received", { lineCount: 1, paymentMethod: "Cash", amounts: amounts(""), onAccount: false, phone: "" }, false],
    ["no method chosen", { lineCount: 1, paymentMethod: null, amounts: amounts("87"), onAccount: false, phone: "" }, false],
    ["account, nothing received, no method", { lineCount: 1, paymentMethod: null, amounts: amounts("", true), onAccount: true, phone: "0312" }, true],
    ["account, part paid, no method", { lineCount: 1, paymentMethod: null, amounts: amounts("10", true), onAccount: true, phone: "0312" }, false],
    ["account without a phone", { lineCount: 1, paymentMethod: "Cash", amounts: amounts("", true), onAccount: true, phone: "  " }, false],
    ["an empty cart", { lineCount: 0, paymentMethod: "Cash", amounts: amounts("87"), onAccount: false, phone: "" }, false],
  ])("confirm rule: %s", (_name, inputs, allowed) => {
    expect(canConfirm(inputs)).toBe(allowed);
  });
});
