// Catalogue and business settings: the refresh that replaces them after each
// bootstrap, the local stock decrement after a sale, the settings readers and
// the till screen's catalogue queries.
import { invokeMessageDone } from "@/shell/invoke";
import { batchMessage, type SqlStatement, type SqlValue } from "@/shell/sql";
import { checkCatalogBootstrap } from "./catalog-check";
import { getDb, now, parseStoredJson, selectCount, selectRows } from "./db";
import type {
  CatalogBootstrap,
  CatalogItem,
  ItemGroupCount,
  Outlet,
  PaymentMethod,
  ServerReceiptConfig,
  SyncMetaKey,
  TaxTemplate,
} from "./records";

export const firstBarcodeColumn =
  "(SELECT barcode FROM item_barcodes WHERE item_barcodes.item_code = items.item_code ORDER BY barcode LIMIT 1) as barcode";

export const catalogItemColumns =
  "item_code, item_name, item_group, stock_uom, price, image_thumbnail, stock_qty, max_discount, is_stock_item, allow_fraction, " +
  firstBarcodeColumn;

const defaultSearchLimit = 60;

/** One row of a catalogue query, as the SQL service answers it. */
export interface CatalogItemRow {
  item_code: string;
  item_name: string;
  item_group: string | null;
  stock_uom: string | null;
  price: number | null;
  image_thumbnail: string | null;
  stock_qty: number;
  max_discount: number;
  is_stock_item: number;
  allow_fraction: number;
  barcode: string | null;
}

export function toCatalogItem(row: CatalogItemRow): CatalogItem {
  return {
    itemCode: row.item_code,
    itemName: row.item_name,
    itemGroup: row.item_group,
    stockUom: row.stock_uom,
    price: row.price,
    imageThumbnail: row.image_thumbnail,
    stockQty: row.stock_qty,
    maxDiscount: row.max_discount,
    isStockItem: row.is_stock_item === 1,
    allowFraction: row.allow_fraction === 1,
    barcode: row.barcode,
  };
}

// JSON text of a settings value; a missing value has none and binds NULL.
function jsonText(value: unknown): string | undefined {
  return JSON.stringify(value) as string | undefined;
}

function syncMetaStatement(key: SyncMetaKey, value: SqlValue): SqlStatement {
  return {
    query: `INSERT OR REPLACE INTO sync_meta (key, value) VALUES ('${key}', $1)`,
    values: [value],
  };
}

/** Every statement of one catalogue replacement, in the order they run. */
export function catalogStatements(bootstrap: CatalogBootstrap): SqlStatement[] {
  const statements: SqlStatement[] = [
    { query: "DELETE FROM item_barcodes" },
    { query: "DELETE FROM items" },
    { query: "DELETE FROM item_groups" },
  ];
  for (const group of bootstrap.item_groups) {
    statements.push({
      query: "INSERT INTO item_groups (name, item_group_name, parent_item_group, is_group) VALUES ($1, $2, $3, $4)",
      values: [group.name, group.item_group_name, group.parent_item_group, group.is_group],
    });
  }
  for (const item of bootstrap.items) {
    statements.push({
      query:
        "INSERT INTO items (item_code, item_name, item_group, stock_uom, image, image_thumbnail, has_variants, variant_of, price, stock_qty, max_discount, is_stock_item, allow_fraction) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
      values: [
        item.item_code,
        item.item_name,
        item.item_group,
        item.stock_uom,
        item.image,
        item.image_thumbnail,
        item.has_variants,
        item.variant_of,
        item.price,
        item.stock_qty,
        item.max_discount,
        item.is_stock_item,
        item.allow_fraction,
      ],
    });
    for (const barcode of item.barcodes) {
      statements.push({
        query: "INSERT OR REPLACE INTO item_barcodes (barcode, item_code, barcode_type, uom) VALUES ($1, $2, $3, $4)",
        values: [barcode.barcode, item.item_code, barcode.barcode_type, barcode.uom],
      });
    }
  }
  statements.push(
    syncMetaStatement("catalog_version", bootstrap.catalog_version),
    syncMetaStatement("synced_at", now()),
    syncMetaStatement("outlet", jsonText(bootstrap.outlet)),
    syncMetaStatement("payment_methods", jsonText(bootstrap.payment_methods)),
    syncMetaStatement("expense_categories", jsonText(bootstrap.expense_categories)),
    syncMetaStatement("tax_template", jsonText(bootstrap.tax_template)),
    syncMetaStatement("receipt", jsonText(bootstrap.receipt)),
    syncMetaStatement("allow_negative_stock", String(bootstrap.stock_settings.allow_negative_stock)),
  );
  return statements;
}

/**
 * Replacing the cached catalogue and settings with a bootstrap's, in two
 * halves, for a catalogue read off the page's thread. This one checks the
 * answer whole first, so a bad one fails with a text that names the fault
 * and leaves the previous catalogue in place, and writes the batch for the
 * connection `db` as the message the shell takes. Pure, so a worker can run
 * it. The batch is one transaction: a till that fails (or loses power)
 * midway keeps its previous catalogue whole, and a search meanwhile sees the
 * old or the new one.
 */
export function catalogReplacement(answer: unknown, db: string): string {
  return batchMessage(db, catalogStatements(checkCatalogBootstrap(answer)));
}

/**
 * The second half: runs a message written by `catalogReplacement`. Its
 * outcomes, one a statement, are not turned into results nobody reads, and
 * the message is not kept while the batch runs.
 */
export function runCatalogReplacement(message: string): Promise<void> {
  return invokeMessageDone(message);
}

/** The connection text `catalogReplacement` writes for, once the database is loaded. */
export async function catalogDbPath(): Promise<string> {
  return (await getDb()).path;
}

/** The statements that lower the cached stock of a sale's lines, one a line; no floor. */
export function stockDecrementStatements(lines: readonly { itemCode: string; qty: number }[]): SqlStatement[] {
  return lines.map((line) => ({
    query: "UPDATE items SET stock_qty = stock_qty - $2 WHERE item_code = $1 AND is_stock_item = 1",
    values: [line.itemCode, line.qty],
  }));
}

export async function readSyncMeta(key: string): Promise<string | null> {
  const rows = await selectRows<{ value: string | null }>("SELECT value FROM sync_meta WHERE key = $1", [key]);
  return rows[0]?.value ?? null;
}

async function readSyncMetaJson<T>(key: SyncMetaKey): Promise<T | null> {
  return parseStoredJson<T>(await readSyncMeta(key));
}

export function readOutlet(): Promise<Outlet | null> {
  return readSyncMetaJson<Outlet>("outlet");
}

// A list the server sent as null reads back as the empty list, like a
// missing one, so callers always get a list.
export async function readPaymentMethods(): Promise<PaymentMethod[]> {
  return (await readSyncMetaJson<PaymentMethod[]>("payment_methods")) ?? [];
}

export async function readExpenseCategories(): Promise<string[]> {
  return (await readSyncMetaJson<string[]>("expense_categories")) ?? [];
}

export function readTaxTemplate(): Promise<TaxTemplate | null> {
  return readSyncMetaJson<TaxTemplate>("tax_template");
}

export function readReceiptSettings(): Promise<ServerReceiptConfig | null> {
  return readSyncMetaJson<ServerReceiptConfig>("receipt");
}

// The flag is stored in its text form: a server that sends true means it as
// much as one that sends 1.
export async function readAllowNegativeStock(): Promise<boolean> {
  const stored = await readSyncMeta("allow_negative_stock");
  return stored === "1" || stored === "true";
}

/** 0 means no catalogue has ever been loaded. */
export function countItems(): Promise<number> {
  return selectCount("SELECT COUNT(*) as count FROM items");
}

export async function listItemGroups(): Promise<ItemGroupCount[]> {
  const rows = await selectRows<{ item_group: string; item_count: number }>(
    "SELECT item_group, COUNT(*) as item_count FROM items WHERE item_group IS NOT NULL GROUP BY item_group ORDER BY item_group",
  );
  return rows.map((row) => ({ itemGroup: row.item_group, itemCount: row.item_count }));
}

export interface ItemSearch {
  query?: string;
  itemGroup?: string;
  limit?: number;
}

/**
 * Items by name, filtered by group and by a text that name or code contains
 * (SQLite LIKE: "%" and "_" typed by the cashier act as wildcards).
 */
export async function searchItems({ query, itemGroup, limit }: ItemSearch = {}): Promise<CatalogItem[]> {
  const text = (query ?? "").trim();
  const conditions: string[] = [];
  const values: SqlValue[] = [];
  if (itemGroup) {
    values.push(itemGroup);
    conditions.push(`item_group = $${values.length}`);
  }
  if (text !== "") {
    values.push(`%${text}%`);
    conditions.push(`(item_name LIKE $${values.length} OR item_code LIKE $${values.length})`);
  }
  const where = conditions.length > 0 ? `WHERE ${conditions.join(" AND ")}` : "";
  values.push(limit ?? defaultSearchLimit);
  const rows = await selectRows<CatalogItemRow>(
    `SELECT ${catalogItemColumns} FROM items ${where} ORDER BY item_name LIMIT $${values.length}`,
    values,
  );
  return rows.map(toCatalogItem);
}

/**
 * An item by its code, else by one of its barcodes, ignoring A-Z case. Both
 * statements are sent at once (the shell reads on two handles side by side):
 * a scanned barcode then costs one round trip, not two.
 */
export async function findItemByCodeOrBarcode(code: string): Promise<CatalogItem | null> {
  const [byCode, byBarcode] = await Promise.all([
    selectRows<CatalogItemRow>(`SELECT ${catalogItemColumns} FROM items WHERE item_code = $1 COLLATE NOCASE LIMIT 1`, [
      code,
    ]),
    selectRows<CatalogItemRow>(
      "SELECT items.item_code, items.item_name, items.item_group, items.stock_uom, items.price, items.image_thumbnail, items.stock_qty, items.max_discount, items.is_stock_item, items.allow_fraction, item_barcodes.barcode as barcode FROM item_barcodes JOIN items ON items.item_code = item_barcodes.item_code WHERE item_barcodes.barcode = $1 COLLATE NOCASE LIMIT 1",
      [code],
    ),
  ]);
  const row = byCode[0] ?? byBarcode[0];
  return row ? toCatalogItem(row) : null;
}
