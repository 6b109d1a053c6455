import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Database } from "@/shell/sql";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import {
  countItems,
  findItemByCodeOrBarcode,
  listItemGroups,
  readAllowNegativeStock,
  readExpenseCategories,
  readOutlet,
  readPaymentMethods,
  readReceiptSettings,
  readSyncMeta,
  readTaxTemplate,
  searchItems,
} from "./catalog";
import { getDb } from "./db";
import type { BootstrapItem, BootstrapItemGroup } from "@/api";
import type { CatalogBootstrap } from "./records";
import { clearTables, decrementLocalStock, replaceCatalog, rowsOf, withShell } from "./testing";

function item(code: string, name: string, extra: Partial<BootstrapItem> = {}): BootstrapItem {
  return {
    item_code: code,
    item_name: name,
    item_group: null,
    stock_uom: "Nos",
    image: null,
    image_thumbnail: null,
    has_variants: 0,
    variant_of: null,
    price: 10,
    stock_qty: 5,
    max_discount: 0,
    is_stock_item: 1,
    allow_fraction: 0,
    barcodes: [],
    ...extra,
  };
}

function bootstrap(extra: Partial<CatalogBootstrap> = {}): CatalogBootstrap {
  return {
    item_groups: [{ name: "Bakery", item_group_name: "Bakery", parent_item_group: "All Item Groups", is_group: 0 }],
    items: [
      item("SKU010", "White bread", {
        item_group: "Bakery",
        price: 2.5,
        image_thumbnail: "/files/bread.png",
        max_discount: 15,
        allow_fraction: 1,
        barcodes: [
          { barcode: "B2", barcode_type: "EAN", uom: "Nos" },
          { barcode: "A9", barcode_type: null, uom: null },
        ],
      }),
      item("SKU011", "Service fee", {
        is_stock_item: 0,
        price: null,
        barcodes: [{ barcode: "ABC123", barcode_type: null, uom: null }],
      }),
    ],
    catalog_version: "v7",
    outlet: { company: "Corner Shop", pos_profile: "Main", currency: "KES" },
    payment_methods: [{ mode_of_payment: "Cash", default: true }, { mode_of_payment: "Card" }],
    expense_categories: ["Fuel", "Cleaning"],
    tax_template: { rows: [{ rate: 16 }] },
    receipt: { shop_name: "Corner", footer: "Thanks\nCome again" },
    stock_settings: { allow_negative_stock: 1 },
    ...extra,
  };
}

describe.skipIf(!shellBinaryBuilt())("catalogue and settings", () => {
  withShell();

  beforeEach(async () => {
    await clearTables("item_barcodes", "items", "item_groups", "sync_meta");
  });
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it("loads the database once and shares the handle, also between concurrent first calls", async () => {
    const [first, second] = await Promise.all([getDb(), getDb()]);
    expect(first).toBe(second);
    expect(await getDb()).toBe(first);
    expect(first.path).toBe("sqlite:catalog.db");
  });

  it("answers the defaults on a till that never loaded a catalogue", async () => {
    expect(await countItems()).toBe(0);
    expect(await listItemGroups()).toEqual([]);
    expect(await searchItems({})).toEqual([]);
    expect(await findItemByCodeOrBarcode("SKU010")).toBeNull();
    expect(await readSyncMeta("catalog_version")).toBeNull();
    expect(await readOutlet()).toBeNull();
    expect(await readPaymentMethods()).toEqual([]);
    expect(await readExpenseCategories()).toEqual([]);
    expect(await readTaxTemplate()).toBeNull();
    expect(await readReceiptSettings()).toBeNull();
    expect(await readAllowNegativeStock()).toBe(false);
  });

  it("stores a bootstrap's items, barcodes, groups and settings", async () => {
    await replaceCatalog(bootstrap());

    expect(await countItems()).toBe(2);
    expect(await searchItems({ query: "bread" })).toEqual([
      {
        itemCode: "SKU010",
        itemName: "White bread",
        itemGroup: "Bakery",
        stockUom: "Nos",
        price: 2.5,
        imageThumbnail: "/files/bread.png",
        stockQty: 5,
        maxDiscount: 15,
        isStockItem: true,
        allowFraction: true,
        barcode: "A9",
      },
    ]);
    const fee = await findItemByCodeOrBarcode("SKU011");
    expect(fee).toMatchObject({ price: null, isStockItem: false, allowFraction: false, barcode: "ABC123" });

    expect(await rowsOf("SELECT * FROM item_groups")).toEqual([
      { name: "Bakery", item_group_name: "Bakery", parent_item_group: "All Item Groups", is_group: 0 },
    ]);
    expect(await rowsOf("SELECT barcode, item_code, barcode_type, uom FROM item_barcodes ORDER BY barcode")).toEqual([
      { barcode: "A9", item_code: "SKU010", barcode_type: null, uom: null },
      { barcode: "ABC123", item_code: "SKU011", barcode_type: null, uom: null },
      { barcode: "B2", item_code: "SKU010", barcode_type: "EAN", uom: "Nos" },
    ]);

    const meta = await rowsOf<{ key: string; value: string | null }>("SELECT * FROM sync_meta ORDER BY rowid");
    expect(meta.map((row) => row.key)).toEqual([
      "catalog_version",
      "synced_at",
      "outlet",
      "payment_methods",
      "expense_categories",
      "tax_template",
      "receipt",
      "allow_negative_stock",
    ]);
    expect(await readSyncMeta("catalog_version")).toBe("v7");
    expect(await readSyncMeta("synced_at")).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(await readSyncMeta("outlet")).toBe('{"company":"Corner Shop","pos_profile":"Main","currency":"KES"}');
    expect(await readOutlet()).toEqual({ company: "Corner Shop", pos_profile: "Main", currency: "KES" });
    expect(await readPaymentMethods()).toEqual([
      { mode_of_payment: "Cash", default: true },
      { mode_of_payment: "Card" },
    ]);
    expect(await readExpenseCategories()).toEqual(["Fuel", "Cleaning"]);
    expect(await readTaxTemplate()).toEqual({ rows: [{ rate: 16 }] });
    expect(await readReceiptSettings()).toEqual({ shop_name: "Corner", footer: "Thanks\nCome again" });
    expect(await readAllowNegativeStock()).toBe(true);
  });

  it("replaces everything in one batch, statement by statement in order", async () => {
    const batch = vi.spyOn(Database.prototype, "batch");
    await replaceCatalog(bootstrap());
    expect(batch).toHaveBeenCalledTimes(1);
    const statements = batch.mock.calls[0]?.[0] ?? [];
    const item =
      "INSERT INTO items (item_code, item_name, item_group, stock_uom, image, image_thumbnail, has_variants, variant_of, price, stock_qty, max_discount, is_stock_item, allow_fraction) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)";
    const barcode =
      "INSERT OR REPLACE INTO item_barcodes (barcode, item_code, barcode_type, uom) VALUES ($1, $2, $3, $4)";
    const setting = (key: string) => `INSERT OR REPLACE INTO sync_meta (key, value) VALUES ('${key}', $1)`;
    expect(statements.map((statement) => statement.query)).toEqual([
      "DELETE FROM item_barcodes",
      "DELETE FROM items",
      "DELETE FROM item_groups",
      "INSERT INTO item_groups (name, item_group_name, parent_item_group, is_group) VALUES ($1, $2, $3, $4)",
      item,
      barcode,
      barcode,
      item,
      barcode,
      ...[
        "catalog_version",
        "synced_at",
        "outlet",
        "payment_methods",
        "expense_categories",
        "tax_template",
        "receipt",
        "allow_negative_stock",
      ].map(setting),
    ]);
    expect(statements[4]?.values).toEqual([
      "SKU010",
      "White bread",
      "Bakery",
      "Nos",
      null,
      "/files/bread.png",
      0,
      null,
      2.5,
      5,
      15,
      1,
      1,
    ]);
    expect(statements[6]?.values).toEqual(["A9", "SKU010", null, null]);
  });

  it("stores missing and null settings as the readers expect", async () => {
    const answer: Partial<CatalogBootstrap> = {
      catalog_version: 42,
      receipt: null,
      payment_methods: null as unknown as CatalogBootstrap["payment_methods"],
    };
    const withoutTax = bootstrap(answer);
    delete withoutTax.tax_template;
    delete withoutTax.expense_categories;
    await replaceCatalog(withoutTax);

    expect(await readSyncMeta("catalog_version")).toBe("42.0"); // a number binds as REAL
    expect(await readSyncMeta("tax_template")).toBeNull();
    expect(await readTaxTemplate()).toBeNull();
    expect(await readSyncMeta("receipt")).toBe("null");
    expect(await readReceiptSettings()).toBeNull();
    expect(await readSyncMeta("payment_methods")).toBe("null");
    expect(await readPaymentMethods()).toEqual([]);
    expect(await readExpenseCategories()).toEqual([]);
  });

  it.each([
    { flag: 1, stored: "1", allowed: true },
    { flag: 0, stored: "0", allowed: false },
    { flag: true, stored: "true", allowed: true },
    { flag: false, stored: "false", allowed: false },
    { flag: undefined, stored: "undefined", allowed: false },
  ])("stores allow_negative_stock $flag as $stored", async ({ flag, stored, allowed }) => {
    await replaceCatalog(bootstrap({ stock_settings: { allow_negative_stock: flag as number } }));
    expect(await readSyncMeta("allow_negative_stock")).toBe(stored);
    expect(await readAllowNegativeStock()).toBe(allowed);
  });

  it("replaces the whole previous catalogue", async () => {
    await replaceCatalog(bootstrap());
    await replaceCatalog(
      bootstrap({
        item_groups: [],
        items: [item("NEW1", "Milk", { barcodes: [{ barcode: "M1", barcode_type: null, uom: null }] })],
        catalog_version: "v8",
      }),
    );
    expect((await searchItems({})).map((found) => found.itemCode)).toEqual(["NEW1"]);
    expect(await rowsOf("SELECT barcode FROM item_barcodes")).toEqual([{ barcode: "M1" }]);
    expect(await rowsOf("SELECT * FROM item_groups")).toEqual([]);
    expect(await findItemByCodeOrBarcode("B2")).toBeNull();
    expect(await readSyncMeta("catalog_version")).toBe("v8");
  });

  it("keeps a barcode given twice with its later item", async () => {
    const code = { barcode: "DUP", barcode_type: null, uom: null };
    await replaceCatalog(
      bootstrap({ items: [item("X1", "First", { barcodes: [code] }), item("X2", "Second", { barcodes: [code] })] }),
    );
    expect(await findItemByCodeOrBarcode("dup")).toMatchObject({ itemCode: "X2", barcode: "DUP" });
  });

  describe("a refresh that fails leaves the previous catalogue whole", () => {
    /** The answer with its first item changed (a field undefined is left out). */
    function withFirstItem(fields: Record<string, unknown>): unknown {
      const answer = bootstrap({ items: [item("Z1", "One"), item("Z2", "Two")] });
      const changed: Record<string, unknown> = { ...answer.items[0], ...fields };
      for (const [key, value] of Object.entries(changed)) if (value === undefined) delete changed[key];
      return { ...answer, items: [changed, answer.items[1]] };
    }
    function without(field: string): unknown {
      const answer: Record<string, unknown> = { ...bootstrap() };
      delete answer[field];
      return answer;
    }
    const group: BootstrapItemGroup = { name: "G", item_group_name: null, parent_item_group: null, is_group: 0 };
    const incomplete = "The server's catalogue is incomplete: ";
    const invalid = "The server's catalogue is invalid: ";

    const broken: { name: string; answer: () => unknown; error: string }[] = [
      { name: "no answer", answer: () => null, error: incomplete + "the answer is empty." },
      { name: "no items", answer: () => without("items"), error: incomplete + "the answer has no items." },
      {
        name: "no item groups",
        answer: () => without("item_groups"),
        error: incomplete + "the answer has no item_groups.",
      },
      {
        name: "no stock settings",
        answer: () => without("stock_settings"),
        error: incomplete + "the answer has no stock_settings.",
      },
      {
        name: "items not a list",
        answer: () => ({ ...bootstrap(), items: {} }),
        error: invalid + "the items of the answer is not a list.",
      },
      {
        name: "an empty item entry",
        answer: () => bootstrap({ items: [null as unknown as BootstrapItem] }),
        error: incomplete + "item 1 is empty.",
      },
      {
        name: "an item without a code",
        answer: () =>
          bootstrap({ items: [item("Z1", "One"), item("Z2", "Two"), item(undefined as unknown as string, "Three")] }),
        error: incomplete + "item 3 has no item_code.",
      },
      {
        name: "an item code given twice",
        answer: () => bootstrap({ items: [item("SKU010", "One"), item("SKU010", "Again")] }),
        error: invalid + "item code SKU010 appears twice.",
      },
      {
        name: "an item without a name",
        answer: () => withFirstItem({ item_name: null }),
        error: incomplete + "item 1 (Z1) has no item_name.",
      },
      ...["has_variants", "stock_qty", "max_discount", "is_stock_item", "allow_fraction", "barcodes"].map((field) => ({
        name: `an item without ${field}`,
        answer: () => withFirstItem({ [field]: undefined }),
        error: incomplete + `item 1 (Z1) has no ${field}.`,
      })),
      {
        name: "a stock quantity as text",
        answer: () => withFirstItem({ stock_qty: "5" }),
        error: invalid + "the stock_qty of item 1 (Z1) is not a number.",
      },
      {
        name: "a price as text",
        answer: () => withFirstItem({ price: "2.50" }),
        error: invalid + "the price of item 1 (Z1) is not a number.",
      },
      {
        name: "a flag as a boolean",
        answer: () => withFirstItem({ is_stock_item: true }),
        error: invalid + "the is_stock_item of item 1 (Z1) is not 0 or 1.",
      },
      {
        name: "an item group that is not a text",
        answer: () => withFirstItem({ item_group: 7 }),
        error: invalid + "the item_group of item 1 (Z1) is not a text.",
      },
      {
        name: "a barcode entry without its barcode",
        answer: () => withFirstItem({ barcodes: [{ barcode_type: "EAN", uom: null }] }),
        error: incomplete + "barcode 1 of item 1 (Z1) has no barcode.",
      },
      {
        name: "a group name given twice",
        answer: () => bootstrap({ item_groups: [group, group] }),
        error: invalid + "item group G appears twice.",
      },
      {
        name: "a group without is_group",
        answer: () => bootstrap({ item_groups: [{ ...group, is_group: undefined as unknown as 0 }] }),
        error: incomplete + "item group 1 has no is_group.",
      },
      {
        name: "a catalogue version that is an object",
        answer: () => ({ ...bootstrap(), catalog_version: { v: 1 } }),
        error: invalid + "the catalog_version of the answer is neither a text nor a number.",
      },
    ];

    async function expectPreviousCatalogue(before: unknown[]): Promise<void> {
      expect(await countItems()).toBe(2);
      expect(await findItemByCodeOrBarcode("b2")).toMatchObject({ itemCode: "SKU010", barcode: "B2" });
      expect(await rowsOf("SELECT name FROM item_groups")).toEqual([{ name: "Bakery" }]);
      expect(await rowsOf("SELECT * FROM sync_meta ORDER BY key")).toEqual(before);
    }

    it.each(broken)("$name", async ({ answer, error }) => {
      await replaceCatalog(bootstrap());
      const before = await rowsOf("SELECT * FROM sync_meta ORDER BY key");
      const batch = vi.spyOn(Database.prototype, "batch");

      await expect(replaceCatalog(answer() as CatalogBootstrap)).rejects.toThrow(new Error(error));

      expect(batch).not.toHaveBeenCalled();
      await expectPreviousCatalogue(before);
    });

    it("a database failure midway rolls the whole refresh back", async () => {
      await replaceCatalog(bootstrap());
      const before = await rowsOf("SELECT * FROM sync_meta ORDER BY key");
      const db = await getDb();
      await db.execute(
        "CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON items WHEN NEW.item_code = 'BOOM' BEGIN SELECT RAISE(ABORT, 'no BOOM here'); END",
      );
      try {
        await expect(replaceCatalog(bootstrap({ items: [item("OK1", "Fine"), item("BOOM", "Bad")] }))).rejects.toMatch(
          /no BOOM here/,
        );
      } finally {
        await db.execute("DROP TRIGGER refuse_boom");
      }
      await expectPreviousCatalogue(before);
    });

    it("accepts nullable members that are left out, storing them as NULL", async () => {
      const bare = {
        item_code: "BARE",
        item_name: "Bare item",
        has_variants: 0,
        stock_qty: 1,
        max_discount: 0,
        is_stock_item: 1,
        allow_fraction: 0,
        barcodes: [{ barcode: "BARE-1" }],
      };
      await replaceCatalog(
        bootstrap({ item_groups: [{ name: "G", is_group: 1 } as typeof group], items: [bare as BootstrapItem] }),
      );
      expect(await findItemByCodeOrBarcode("bare-1")).toMatchObject({
        itemCode: "BARE",
        itemGroup: null,
        stockUom: null,
        price: null,
        imageThumbnail: null,
        barcode: "BARE-1",
      });
      expect(await rowsOf("SELECT * FROM item_groups")).toEqual([
        { name: "G", item_group_name: null, parent_item_group: null, is_group: 1 },
      ]);
    });
  });

  it("a search during a refresh sees the old or the new catalogue, never a mix", async () => {
    const oldCodes = ["SKU011", "SKU010"];
    const newCodes = Array.from({ length: 40 }, (_, n) => `N${String(n).padStart(2, "0")}`);
    await replaceCatalog(bootstrap());
    const refresh = replaceCatalog(bootstrap({ items: newCodes.map((code) => item(code, `Name ${code}`)) }));
    const searches = await Promise.all(Array.from({ length: 10 }, () => searchItems({})));
    await refresh;
    for (const found of searches) {
      expect([oldCodes, newCodes]).toContainEqual(found.map((entry) => entry.itemCode));
    }
    expect((await searchItems({})).map((entry) => entry.itemCode)).toEqual(newCodes);
  });

  describe("searchItems", () => {
    beforeEach(async () => {
      await replaceCatalog(
        bootstrap({
          items: [
            item("BRD-1", "Rye loaf", { item_group: "bakery" }),
            item("SKU2", "Bread rolls", { item_group: "Bakery" }),
            item("SKU3", "brown BREAD", { item_group: "Bakery" }),
            item("SKU4", "Milk 5% fat", { item_group: "Dairy" }),
            item("SKU5", "Milk 50 litres", { item_group: "Dairy" }),
            item("SKU6", "Apples"),
          ],
        }),
      );
    });

    it.each([
      { search: {}, codes: ["SKU6", "SKU2", "SKU4", "SKU5", "BRD-1", "SKU3"] },
      { search: { query: "  bread " }, codes: ["SKU2", "SKU3"] },
      { search: { query: "brd" }, codes: ["BRD-1"] },
      { search: { query: "5%" }, codes: ["SKU4", "SKU5"] },
      { search: { query: "5\\%" }, codes: [] },
      { search: { itemGroup: "Bakery" }, codes: ["SKU2", "SKU3"] },
      { search: { itemGroup: "Bakery", query: "rolls" }, codes: ["SKU2"] },
      { search: { itemGroup: "", query: "   " }, codes: ["SKU6", "SKU2", "SKU4", "SKU5", "BRD-1", "SKU3"] },
      { search: { limit: 2 }, codes: ["SKU6", "SKU2"] },
    ])("$search", async ({ search, codes }) => {
      expect((await searchItems(search)).map((found) => found.itemCode)).toEqual(codes);
    });

    it("numbers its placeholders by the conditions used", async () => {
      const select = vi.spyOn(Database.prototype, "select");
      await searchItems({ itemGroup: "Bakery" });
      await searchItems({ itemGroup: "Bakery", query: " x ", limit: 5 });
      await searchItems({ query: "x" });
      const columns =
        "item_code, item_name, item_group, stock_uom, price, image_thumbnail, stock_qty, max_discount, is_stock_item, allow_fraction, (SELECT barcode FROM item_barcodes WHERE item_barcodes.item_code = items.item_code ORDER BY barcode LIMIT 1) as barcode";
      expect(select.mock.calls).toEqual([
        [`SELECT ${columns} FROM items WHERE item_group = $1 ORDER BY item_name LIMIT $2`, ["Bakery", 60]],
        [
          `SELECT ${columns} FROM items WHERE item_group = $1 AND (item_name LIKE $2 OR item_code LIKE $2) ORDER BY item_name LIMIT $3`,
          ["Bakery", "%x%", 5],
        ],
        [
          `SELECT ${columns} FROM items WHERE (item_name LIKE $1 OR item_code LIKE $1) ORDER BY item_name LIMIT $2`,
          ["%x%", 60],
        ],
      ]);
    });

    it("answers at most 60 items when no limit is given", async () => {
      await replaceCatalog(
        bootstrap({ items: Array.from({ length: 65 }, (_, n) => item(`C${n}`, `Item ${String(n).padStart(2, "0")}`)) }),
      );
      const found = await searchItems({});
      expect(found).toHaveLength(60);
      expect(found[59]?.itemName).toBe("Item 59");
    });
  });

  it("finds items by code or barcode, ignoring the case of A-Z", async () => {
    await replaceCatalog(
      bootstrap({
        items: [
          ...bootstrap().items,
          item("SHADOW", "Barcode twin", { barcodes: [{ barcode: "SKU011", barcode_type: null, uom: null }] }),
        ],
      }),
    );
    const cases: [string, string | null, string | null][] = [
      ["sku010", "SKU010", "A9"], // by code: the first barcode
      ["abc123", "SKU011", "ABC123"], // by barcode: as stored
      ["B2", "SKU010", "B2"],
      ["SKU011", "SKU011", "ABC123"], // a code wins over a barcode of the same text
      [" sku010", null, null], // not trimmed
      ["nothing", null, null],
    ];
    for (const [code, itemCode, barcode] of cases) {
      const found = await findItemByCodeOrBarcode(code);
      expect(found && { itemCode: found.itemCode, barcode: found.barcode }, code).toEqual(
        itemCode === null ? null : { itemCode, barcode },
      );
    }
  });

  it("lists item groups by byte order with their counts, leaving out items without one", async () => {
    await replaceCatalog(
      bootstrap({
        items: [
          item("A", "a", { item_group: "bakery" }),
          item("B", "b", { item_group: "Bakery" }),
          item("C", "c", { item_group: "Bakery" }),
          item("D", "d"),
        ],
      }),
    );
    expect(await listItemGroups()).toEqual([
      { itemGroup: "Bakery", itemCount: 2 },
      { itemGroup: "bakery", itemCount: 1 },
    ]);
  });

  it("lowers the stock of stock items only, below zero and once per line", async () => {
    await replaceCatalog(
      bootstrap({
        items: [
          item("STOCK", "Stocked", { stock_qty: 1 }),
          item("TWICE", "Twice", { stock_qty: 10 }),
          item("SERVICE", "Not stocked", { stock_qty: 4, is_stock_item: 0 }),
        ],
      }),
    );
    await decrementLocalStock([
      { itemCode: "STOCK", qty: 3 },
      { itemCode: "TWICE", qty: 1.5 },
      { itemCode: "TWICE", qty: 2 },
      { itemCode: "SERVICE", qty: 1 },
      { itemCode: "UNKNOWN", qty: 1 },
    ]);
    const stock = async (code: string) => (await findItemByCodeOrBarcode(code))?.stockQty;
    expect(await stock("STOCK")).toBe(-2);
    expect(await stock("TWICE")).toBe(6.5);
    expect(await stock("SERVICE")).toBe(4);
  });
});
