import { describe, expect, it } from "vitest";
import type { CatalogItem } from "@/data";
import {
  addToCart,
  cartLineTotal,
  cartSubtotal,
  changeLineQty,
  checkStock,
  computeTax,
  decreaseLineQty,
  emptyCart,
  increaseLineQty,
  removeLine,
  setLineDiscount,
  setLineQtyFromField,
  shortNumber,
  undoLastAdd,
  type Cart,
  type CartChange,
} from "./cart";

function item(overrides: Partial<CatalogItem> = {}): CatalogItem {
  return {
    itemCode: "SKU010",
    itemName: "Tea 100g",
    itemGroup: "Groceries",
    stockUom: "Nos",
    price: 10,
    imageThumbnail: null,
    stockQty: 100,
    maxDiscount: 20,
    isStockItem: true,
    allowFraction: false,
    barcode: null,
    ...overrides,
  };
}

const strict = { allowNegativeStock: false };
const negativeAllowed = { allowNegativeStock: true };

function accepted(change: CartChange): Cart {
  if (!change.ok) throw new Error(`refused: ${change.error}`);
  return change.cart;
}

/** Adds each entry in turn, every one expected to pass. */
function cartOf(...entries: [CatalogItem, number][]): Cart {
  return entries.reduce((cart, [entry, qty]) => accepted(addToCart(cart, entry, qty, strict)), emptyCart);
}

describe("shortNumber", () => {
  it.each([
    [3, "3"],
    [2.5, "2.5"],
    [0.125, "0.125"],
    [-1.5, "-1.5"],
    [0, "0"],
    // Left-overs of arithmetic read as the decimal they stand for.
    [0.3 - 0.1, "0.2"],
    [1.1 - 0.2, "0.9"],
    [25.5 - 0.3 * 3, "24.6"],
    // Real digits are kept, up to what a double holds.
    [123456.789012345, "123456.789012345"],
    [1e21, "1e+21"],
    [Number.NaN, "NaN"],
  ])("writes %s as %s", (value, text) => {
    expect(shortNumber(value)).toBe(text);
  });
});

describe("cartLineTotal and computeTax", () => {
  it.each([
    { price: 10, discount: 15, qty: 3, total: 25.5 },
    { price: null, discount: 0, qty: 4, total: 0 },
    { price: 160, discount: 0, qty: 2.5, total: 400 },
    { price: 19.99, discount: 0, qty: 3, total: 19.99 * 3 },
  ])("price $price, discount $discount, qty $qty totals $total", ({ price, discount, qty, total }) => {
    expect(cartLineTotal({ item: item({ price }), qty, discountPercentage: discount })).toBe(total);
  });

  it("sums the lines unrounded, in cart order", () => {
    const lines = [
      { item: item({ price: 0.1 }), qty: 1, discountPercentage: 0 },
      { item: item({ price: 0.2 }), qty: 1, discountPercentage: 0 },
    ];
    expect(cartSubtotal(lines)).toBe(0.1 + 0.2);
    expect(cartSubtotal([])).toBe(0);
  });

  it.each([
    { template: { rows: [{ rate: 5 }, { rate: 10 }] }, tax: 30 },
    { template: null, tax: 0 },
    { template: undefined, tax: 0 },
    { template: { rows: [] }, tax: 0 },
    { template: {} as { rows: { rate: number }[] }, tax: 0 },
  ])("computeTax(200, $template) is $tax", ({ template, tax }) => {
    expect(computeTax(200, template)).toBe(tax);
  });
});

describe("the stock rule", () => {
  it.each([
    { name: "room left", stockQty: 2, inCart: 1, delta: 1, refusal: null },
    { name: "one too many", stockQty: 2, inCart: 2, delta: 1, refusal: "Only 2 of Tea 100g left in stock." },
    { name: "a scanned 3 with 2 left", stockQty: 2, inCart: 0, delta: 3, refusal: "Only 2 of Tea 100g left in stock." },
    { name: "none in stock", stockQty: 0, inCart: 0, delta: 1, refusal: "Tea 100g is out of stock." },
    { name: "below zero", stockQty: -1, inCart: 0, delta: 1, refusal: "Tea 100g is out of stock." },
    { name: "0.2 in cart and 0.1 more of 0.3", stockQty: 0.3, inCart: 0.2, delta: 0.1, refusal: null },
    { name: "fractional stock", stockQty: 25.5, inCart: 25, delta: 1, refusal: "Only 25.5 of Tea 100g left in stock." },
  ])("$name", ({ stockQty, inCart, delta, refusal }) => {
    const tea = item({ stockQty });
    const lines = inCart > 0 ? [{ item: tea, qty: inCart, discountPercentage: 0 }] : [];
    expect(checkStock(lines, tea, delta, strict)).toBe(refusal);
  });

  it("never refuses with negative stock allowed, nor for an item that is not a stock item", () => {
    expect(checkStock([], item({ stockQty: 0 }), 5, negativeAllowed)).toBeNull();
    expect(checkStock([], item({ stockQty: 0, isStockItem: false }), 5, strict)).toBeNull();
  });

  it("refuses the third addition of an item with 2 in stock and keeps the cart", () => {
    const tea = item({ stockQty: 2 });
    const cart = cartOf([tea, 1], [tea, 1]);
    expect(addToCart(cart, tea, 1, strict)).toEqual({ ok: false, error: "Only 2 of Tea 100g left in stock." });
    expect(cart.lines).toEqual([{ item: tea, qty: 2, discountPercentage: 0 }]);
    expect(addToCart(emptyCart, item({ stockQty: 0 }), 1, strict)).toEqual({
      ok: false,
      error: "Tea 100g is out of stock.",
    });
  });
});

describe("cart operations", () => {
  it("adds to the existing line and pushes one undo entry per addition", () => {
    const tea = item();
    const cart = cartOf([tea, 1], [item({ itemCode: "B" }), 1], [tea, 2]);
    expect(cart.lines.map((line) => [line.item.itemCode, line.qty])).toEqual([
      ["SKU010", 3],
      ["B", 1],
    ]);
    expect(cart.undo).toEqual([
      { itemCode: "SKU010", qty: 1 },
      { itemCode: "B", qty: 1 },
      { itemCode: "SKU010", qty: 2 },
    ]);
  });

  it("keeps the line's own item record when the same code is added again", () => {
    const first = item({ price: 10 });
    const cart = cartOf([first, 1], [item({ price: 12 }), 1]);
    expect(cart.lines[0]?.item.price).toBe(10);
  });

  it.each([
    { name: "plus on 0.2", qty: 0.2, delta: 0.1, result: 0.3 },
    { name: "minus on 0.1", qty: 0.1, delta: -0.1, result: null },
    { name: "rounds an exact half up", qty: 0.125, delta: 0.25, result: 0.38 },
    { name: "below zero", qty: 1, delta: -3, result: null },
  ])("changeLineQty: $name", ({ qty, delta, result }) => {
    const cart: Cart = { lines: [{ item: item({ allowFraction: true }), qty, discountPercentage: 0 }], undo: [] };
    expect(changeLineQty(cart, "SKU010", delta).lines[0]?.qty ?? null).toBe(result);
  });

  it("plus checks stock for one step; minus steps down without a check", () => {
    const sugar = item({ allowFraction: true, stockQty: 0.3 });
    let cart: Cart = { lines: [{ item: sugar, qty: 0.2, discountPercentage: 0 }], undo: [] };
    cart = accepted(increaseLineQty(cart, cart.lines[0]!, strict));
    expect(cart.lines[0]?.qty).toBe(0.3);
    expect(increaseLineQty(cart, cart.lines[0]!, strict)).toEqual({
      ok: false,
      error: "Only 0.3 of Tea 100g left in stock.",
    });
    const whole = cartOf([item(), 2]);
    expect(decreaseLineQty(whole, whole.lines[0]!).lines[0]?.qty).toBe(1);
  });

  it.each([
    { text: "1.5", qty: 1.5, error: undefined },
    { text: "0", qty: null, error: undefined },
    { text: "", qty: null, error: undefined },
    { text: "30", qty: 2, error: "Only 25.5 of Tea 100g left in stock." },
  ])("the quantity field given '$text'", ({ text, qty, error }) => {
    const cart: Cart = {
      lines: [{ item: item({ allowFraction: true, stockQty: 25.5 }), qty: 2, discountPercentage: 0 }],
      undo: [],
    };
    const change = setLineQtyFromField(cart, "SKU010", text, strict);
    if (error) expect(change).toEqual({ ok: false, error });
    else expect(accepted(change).lines[0]?.qty ?? null).toBe(qty);
  });

  it.each([
    { maxDiscount: 20, typed: 50, kept: 20 },
    { maxDiscount: 20, typed: -5, kept: 0 },
    { maxDiscount: 20, typed: 12.5, kept: 12.5 },
    { maxDiscount: 0, typed: 10, kept: 0 },
    { maxDiscount: -1, typed: 10, kept: 0 },
  ])("a discount of $typed with maximum $maxDiscount is $kept", ({ maxDiscount, typed, kept }) => {
    const cart = setLineDiscount(cartOf([item({ maxDiscount }), 1]), "SKU010", typed);
    expect(cart.lines[0]?.discountPercentage).toBe(kept);
  });
});

describe("undoLastAdd", () => {
  it("takes back additions one by one, then has nothing to take back", () => {
    const tea = item();
    let cart = cartOf([tea, 1], [tea, 1]);
    const first = undoLastAdd(cart)!;
    expect(first.notice).toBe("Removed 1 × Tea 100g");
    expect(first.cart.lines[0]?.qty).toBe(1);
    cart = undoLastAdd(first.cart)!.cart;
    expect(cart).toEqual({ lines: [], undo: [] });
    expect(undoLastAdd(cart)).toBeNull();
  });

  it("takes back the whole added quantity whatever happened to the line since", () => {
    let cart = cartOf([item(), 3]);
    cart = changeLineQty(cart, "SKU010", -1);
    cart = changeLineQty(cart, "SKU010", -1);
    const undone = undoLastAdd(cart)!;
    expect(undone.cart.lines).toEqual([]);
    expect(undone.notice).toBe("Removed 3 × Tea 100g");
  });

  it("a removed line takes its entries with it; the addition before it is next", () => {
    const cart = removeLine(cartOf([item({ itemCode: "A", itemName: "Apple" }), 1], [item(), 2]), "SKU010");
    expect(cart.undo).toEqual([{ itemCode: "A", qty: 1 }]);
    expect(undoLastAdd(cart)?.notice).toBe("Removed 1 × Apple");
  });

  it("a line taken to 0 by minus keeps its entries, and undo then has no line to name", () => {
    const cart = changeLineQty(cartOf([item(), 1]), "SKU010", -1);
    expect(cart.undo).toHaveLength(1);
    expect(undoLastAdd(cart)).toEqual({ cart: emptyCart, notice: "Removed last item" });
  });
});
