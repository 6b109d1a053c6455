// The hits a search answers keep the items already on show where nothing changed.
import { describe, expect, it } from "vitest";
import type { CatalogItem } from "@/data";
import { keepShownItems } from "./shown-hits";

function item(code: string, change: Partial<CatalogItem> = {}): CatalogItem {
  return {
    itemCode: code,
    itemName: `Product ${code}`,
    itemGroup: "Group",
    stockUom: "Nos",
    price: 10,
    imageThumbnail: null,
    stockQty: 5,
    maxDiscount: 0,
    isStockItem: true,
    allowFraction: false,
    barcode: null,
    ...change,
  };
}

describe("keepShownItems", () => {
  it("answers the list on show when the search found the same items", () => {
    const shown = [item("A"), item("B")];
    expect(keepShownItems(shown, [item("A"), item("B")])).toBe(shown);
  });

  it.each([
    ["an item at another place", [item("B"), item("A")], [false, false]],
    ["one item changed", [item("A"), item("B", { stockQty: 4 })], [true, false]],
    ["fewer items", [item("A")], [true]],
    ["more items", [item("A"), item("B"), item("C")], [true, true, false]],
    ["no items", [], []],
  ])("keeps only the unchanged places: %s", (_case, found, keptAt) => {
    const shown = [item("A"), item("B")];
    const items = keepShownItems(shown, found);
    expect(items).not.toBe(shown);
    expect(items).toEqual(found);
    expect(items.map((entry, index) => entry === shown[index])).toEqual(keptAt);
  });
});
