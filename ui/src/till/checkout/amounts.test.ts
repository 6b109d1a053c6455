import { describe, expect, it } from "vitest";
import { formatMoney } from "@/kit";
import { buildReceiptNodes } from "@/printing";
import { giftWrap, cashier } from "./testing";
import {
  canConfirm,
  checkoutAmounts,
  initialPaymentMethod,
  readPercentage,
  toCent,
  type CheckoutAmounts,
} from "./amounts";
import { buildReceiptSnapshot, type SaleDraft } from "./sale";

function draftFor(amounts: CheckoutAmounts): SaleDraft {
  return {
    clientTransactionId: "2f1c7e0a-0000-4000-8000-000000000001",
    postedAt: { posting_date: "2025-03-07", posting_time: "14:00:00" },
    cart: [{ item: giftWrap(amounts.net), qty: 1, discountPercentage: 0 }],
    subtotal: amounts.net,
    amounts,
    cashier,
    discountPercentage: 0,
    approver: null,
    paymentMethod: "Card",
    quotation: null,
    phone: "",
    name: "",
    address: "",
    outletName: "Quorvanta Demo Store",
    currency: "USD",
    receiptConfig: null,
  };
}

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

  // Totals that lie on a half cent: the screen writes them rounded, and the
  // figure written is the one paid. Exact, a cent short and a cent over.
  describe.each([
    { subtotal: 54.75, rate: 10, shown: "60.23" },
    { subtotal: 22.25, rate: 10, shown: "24.48" },
    { subtotal: 34.5, rate: 13, shown: "38.98" },
    { subtotal: 0.45, rate: 10, shown: "0.49" },
    { subtotal: 0.7, rate: 5, shown: "0.73" },
  ])("a total of $subtotal at $rate% tax, shown as $shown", ({ subtotal, rate, shown }) => {
    const taxTemplate = { rows: [{ rate }] };
    const pay = (receivedText: string, onAccount = false) =>
      checkoutAmounts({ subtotal, discountPercentage: 0, taxTemplate, receivedText, onAccount });
    const confirmable = (receivedText: string) =>
      canConfirm({ lineCount: 1, paymentMethod: "Card", amounts: pay(receivedText), onAccount: false, phone: "" });
    const cents = Math.round(Number(shown) * 100);
    const short = ((cents - 1) / 100).toFixed(2);
    const over = ((cents + 1) / 100).toFixed(2);

    it('is due as shown, and "Exact amount" writes that figure', () => {
      expect(formatMoney(pay("").total)).toBe(shown);
      expect(pay("").due).toBe(Number(shown));
      expect(formatMoney(pay("").due)).toBe(shown);
    });

    it.each([
      ["the exact amount", shown, 0, true],
      ["a cent short", short, -0.01, false],
      ["a cent over", over, 0.01, true],
    ] as const)("paying %s gives change %s", (_name, received, change, allowed) => {
      expect(pay(received).change).toBe(change);
      expect(confirmable(received)).toBe(allowed);
    });

    it("on account, a cent short puts a cent on the account; paid exactly puts nothing", () => {
      expect(pay(short, true).balanceDue).toBe(0.01);
      expect(pay(shown, true).balanceDue).toBe(0);
    });

    it("the receipt of a sale paid exactly reads change 0.00", () => {
      const amounts = pay(shown);
      const snapshot = buildReceiptSnapshot(draftFor(amounts));
      expect(snapshot.change).toBe(0);
      expect(snapshot.balanceDue).toBe(0);
      expect(formatMoney(snapshot.total)).toBe(shown);
      expect(JSON.stringify(buildReceiptNodes(snapshot, { reprint: false }))).not.toContain("Change");
    });
  });

  it("discount, tax, change and balance follow the whole-sale example", () => {
    const base = { subtotal: 100, discountPercentage: 25, taxTemplate: { rows: [{ rate: 10 }, { rate: 6 }] } };
    expect(checkoutAmounts({ ...base, receivedText: "50", onAccount: false })).toEqual({
      net: 75,
      tax: 12,
      total: 87,
      due: 87,
      received: 50,
      receivedError: null,
      change: -37,
      balanceDue: 0,
    });
    expect(checkoutAmounts({ ...base, receivedText: "50", onAccount: true }).balanceDue).toBe(37);
    expect(checkoutAmounts({ ...base, receivedText: "100", onAccount: true })).toMatchObject({
      change: 13,
      balanceDue: 0,
    });
    expect(checkoutAmounts({ ...base, receivedText: "", onAccount: true })).toMatchObject({
      received: 0,
      balanceDue: 87,
    });
  });

  it.each([
    ["150", 100],
    ["", 0],
    ["12.5", 12.5],
  ])("a discount typed as %j applies %s percent", (text, percent) => {
    expect(readPercentage(text)).toEqual({ ok: true, value: percent });
  });

  it("an amount received that is not an amount is refused, counted as nothing, and confirms nothing", () => {
    const base = { subtotal: 100, discountPercentage: 0, taxTemplate: null };
    const amounts = checkoutAmounts({ ...base, receivedText: "1600.555", onAccount: false });
    expect(amounts).toMatchObject({ received: 0, receivedError: expect.stringContaining("at most two decimals") });
    expect(canConfirm({ lineCount: 1, paymentMethod: "Cash", amounts, onAccount: false, phone: "" })).toBe(false);
    expect(readPercentage(".")).toMatchObject({ ok: false });
  });

  it("takes the default payment method, else the first, else none", () => {
    expect(initialPaymentMethod([{ mode_of_payment: "Card" }, { mode_of_payment: "Cash", default: true }])).toBe(
      "Cash",
    );
    expect(initialPaymentMethod([{ mode_of_payment: "Card", default: false }])).toBe("Card");
    expect(initialPaymentMethod([])).toBeNull();
  });

  const amounts = (receivedText: string, onAccount = false) =>
    checkoutAmounts({ subtotal: 87, discountPercentage: 0, taxTemplate: null, receivedText, onAccount });

  it.each([
    [
      "cash paid in full",
      { lineCount: 1, paymentMethod: "Cash", amounts: amounts("87"), onAccount: false, phone: "" },
      true,
    ],
    [
      "short without account",
      { lineCount: 1, paymentMethod: "Cash", amounts: amounts("50"), onAccount: false, phone: "" },
      false,
    ],
    [
      "nothing received",
      { lineCount: 1, paymentMethod: "Cash", amounts: amounts(""), onAccount: false, phone: "" },
      false,
    ],
    [
      "no method chosen",
      { lineCount: 1, paymentMethod: null, amounts: amounts("87"), onAccount: false, phone: "" },
      false,
    ],
    [
      "account, nothing received, no method",
      { lineCount: 1, paymentMethod: null, amounts: amounts("", true), onAccount: true, phone: "0312" },
      true,
    ],
    [
      "account, part paid, no method",
      { lineCount: 1, paymentMethod: null, amounts: amounts("10", true), onAccount: true, phone: "0312" },
      false,
    ],
    [
      "account without a phone",
      { lineCount: 1, paymentMethod: "Cash", amounts: amounts("", true), onAccount: true, phone: "  " },
      false,
    ],
    [
      "an empty cart",
      { lineCount: 0, paymentMethod: "Cash", amounts: amounts("87"), onAccount: false, phone: "" },
      false,
    ],
  ])("confirm rule: %s", (_name, inputs, allowed) => {
    expect(canConfirm(inputs)).toBe(allowed);
  });
});
