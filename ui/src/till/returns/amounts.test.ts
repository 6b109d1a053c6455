// The refund of a return: never more than the customer paid for the lines.
import { describe, expect, it } from "vitest";
import type { ReturnableSale } from "@/api";
import { clampReturnQty, refundTotal, selectedLines } from "./amounts";

function sale(grandTotal: number): ReturnableSale {
  return {
    sales_invoice: "SINV-0007",
    posting_date: "2025-03-07",
    grand_total: grandTotal,
    lines: [
      { item_code: "A", item_name: "A", qty: 2, rate: 50, already_returned_qty: 0, returnable_qty: 2 },
      { item_code: "B", item_name: "B", qty: 1, rate: 100, already_returned_qty: 0, returnable_qty: 1 },
      { item_code: "A", item_name: "A again", qty: 1, rate: 50, already_returned_qty: 0, returnable_qty: 1 },
    ],
    payments: [{ mode_of_payment: "Cash", amount: grandTotal }],
  };
}

const sixteenPercent = { name: "T", rows: [{ rate: 10 }, { rate: 6 }] };

describe("refundTotal", () => {
  it.each([
    // [case, the sale's grand total, the refund of its one B line at rate 100]
    ["taxed at 16% as charged", 250 * 1.16, 116],
    ["no tax charged, whatever today's template says", 250, 100],
    ["10% whole-sale discount, then 16% tax", 250 * 0.9 * 1.16, 100 * 0.9 * 1.16],
  ])("a sale %s refunds its share of the total", (_case, grandTotal, expected) => {
    const picked = selectedLines(sale(grandTotal), { B: 1 });
    expect(refundTotal(sale(grandTotal), picked, sixteenPercent)).toBeCloseTo(expected, 9);
  });

  it("lines sharing an item code share the quantity and both enter the refund", () => {
    const picked = selectedLines(sale(250), { A: 1 });
    expect(picked.map(({ line, qty }) => [line.item_name, qty])).toEqual([
      ["A", 1],
      ["A again", 1],
    ]);
    expect(refundTotal(sale(250), picked, null)).toBe(100);
  });

  it("a sale whose total can't be read falls back to line rates plus the template's tax", () => {
    const odd = { ...sale(250), grand_total: undefined as unknown as number };
    expect(refundTotal(odd, selectedLines(odd, { B: 1 }), sixteenPercent)).toBe(116);
  });
});

describe("clampReturnQty", () => {
  it.each([
    ["5", 2, 2],
    ["-1", 2, 0],
    ["", 2, 0],
    ["abc", 2, 0],
    ["0.5", 2, 0.5],
  ])("%j with %d returnable stores %d", (typed, returnable, stored) => {
    expect(clampReturnQty(typed, returnable)).toBe(stored);
  });
});
