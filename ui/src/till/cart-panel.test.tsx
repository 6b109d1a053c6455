// The cart panel draws again only the lines that changed: a scan that adds a
// line to a long cart must not draw every line already in it.
import "@testing-library/jest-dom/vitest";
import { render, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CatalogItem } from "@/data";
import type { CartLine } from "./cart";
import { CartPanel, type CartPanelProps } from "./cart-panel";
import { catalogItem } from "./testing";

/** An item whose name counts how often a drawing read it. */
function countedItem(code: string, reads: Map<string, number>): CatalogItem {
  const item = catalogItem(code, { stockQty: 5, maxDiscount: 10, isStockItem: true });
  return Object.defineProperty(item, "itemName", {
    get: () => {
      reads.set(code, (reads.get(code) ?? 0) + 1);
      return `Item ${code}`;
    },
  });
}

const noop = () => {};
const stableActions = {
  onRemove: noop,
  onMinus: noop,
  onPlus: noop,
  onQtyField: noop,
  onDiscount: noop,
  onFieldLeft: noop,
  onUndo: noop,
  onCompleteSale: noop,
  onHoldSale: noop,
};

function panel(lines: readonly CartLine[], change: Partial<CartPanelProps> = {}) {
  const subtotal = lines.reduce((sum, line) => sum + line.qty * 10, 0);
  return (
    <CartPanel
      cashierName="Bilal"
      lines={lines}
      currency="USD"
      subtotal={subtotal}
      tax={0}
      undoAvailable
      {...stableActions}
      {...change}
    />
  );
}

describe("CartPanel", () => {
  it.each([
    { case: "a line added at the end", next: (lines: CartLine[], added: CartLine) => [...lines, added], drawn: ["C"] },
    {
      case: "one line's quantity changed",
      next: (lines: CartLine[]) => lines.map((line) => (line.item.itemCode === "B" ? { ...line, qty: 2 } : line)),
      drawn: ["B"],
    },
    { case: "the last line undone", next: (lines: CartLine[]) => lines.slice(0, -1), drawn: [] },
  ])("draws only the lines that changed: $case", ({ next, drawn }) => {
    const reads = new Map<string, number>();
    const lines: CartLine[] = ["A", "B"].map((code) => ({
      item: countedItem(code, reads),
      qty: 1,
      discountPercentage: 0,
    }));
    const added: CartLine = { item: countedItem("C", reads), qty: 1, discountPercentage: 0 };
    const { container, rerender } = render(panel(lines));
    reads.clear();
    const after = next(lines, added);
    rerender(panel(after));
    expect([...reads.keys()].sort()).toEqual(drawn);
    expect(
      within(container)
        .getAllByTestId("cart-line")
        .map((row) => row.dataset.itemCode),
    ).toEqual(after.map((line) => line.item.itemCode));
  });

  it("draws every line again when the currency changes", () => {
    const reads = new Map<string, number>();
    const lines: CartLine[] = ["A", "B"].map((code) => ({
      item: countedItem(code, reads),
      qty: 1,
      discountPercentage: 0,
    }));
    const { container, rerender } = render(panel(lines));
    reads.clear();
    rerender(panel(lines, { currency: "EUR" }));
    expect([...reads.keys()].sort()).toEqual(["A", "B"]);
    expect(within(container).getAllByText("EUR 10.00 × 1")).toHaveLength(2);
  });
});
