/*
 * Supplies the ordered list of SQL texts that build the catalogue database, from an empty file to
 * its current schema. The list touches no database itself: apply_migrations walks it front to
 * back, compares the digest of each version already recorded, and runs the others through run_sql,
 * one transaction per entry. Later texts build on earlier ones, so the schema in force is the sum
 * of the whole list and cannot be read from a CREATE TABLE alone. The order of the entries matters
 * too, since nothing sorts them by version before they run.
 */
#include "services/sql/migrations.hpp"

// The catalogue database's schema history. Each text is fixed byte for byte:
// databases on tills record the SHA-384 of the text that built them, and a
// changed byte (a blank, a line end) makes every one of them refuse to load.
// Append new versions; never edit one that has shipped.

namespace qpos::services::sql {

// Builds a new vector on each call, so a caller may keep or change its copy without affecting
// others. Version and text both carry weight: the version finds the recorded row, the text is run
// and hashed. The description is stored beside them but not compared, so rewording it does not
// stop a database from loading. A new entry needs a number not used before, because a recorded
// version is compared rather than run, and a second entry with the same number would be held
// against the first one's digest.
std::vector<Migration> catalog_migrations() {
  // A text may hold several statements, as version 11 does with a table, an index and an ALTER;
  // they succeed or fail together because apply_one wraps the text in a transaction. So a text
  // must not contain its own BEGIN or COMMIT, nor a $N placeholder, for which no value is passed.
  // SQLite accepts a NOT NULL column in ADD COLUMN only with a non-null default, and existing rows
  // read that default: items stored before version 6 get is_stock_item 1, those before version 3
  // get stock_qty 0. Version 13 needs the column that 12 creates.
  return {
      {1, "create catalog tables",
       R"sql(
                CREATE TABLE items (
                    item_code TEXT PRIMARY KEY,
                    item_name TEXT NOT NULL,
                    item_group TEXT,
                    stock_uom TEXT,
                    image TEXT,
                    has_variants INTEGER NOT NULL DEFAULT 0,
                    variant_of TEXT,
                    price REAL
                );
                CREATE TABLE item_barcodes (
                    barcode TEXT PRIMARY KEY,
                    item_code TEXT NOT NULL,
                    barcode_type TEXT,
                    uom TEXT
                );
                CREATE INDEX idx_item_barcodes_item_code ON item_barcodes(item_code);
                CREATE TABLE item_groups (
                    name TEXT PRIMARY KEY,
                    item_group_name TEXT,
                    parent_item_group TEXT,
                    is_group INTEGER NOT NULL DEFAULT 0
                );
                CREATE TABLE sync_meta (
                    key TEXT PRIMARY KEY,
                    value TEXT
                );
            )sql"},
      {2, "add item image_thumbnail column",
       R"sql(ALTER TABLE items ADD COLUMN image_thumbnail TEXT;)sql"},
      {3, "add item stock_qty column",
       R"sql(ALTER TABLE items ADD COLUMN stock_qty REAL NOT NULL DEFAULT 0;)sql"},
      {4, "add item max_discount column",
       R"sql(ALTER TABLE items ADD COLUMN max_discount REAL NOT NULL DEFAULT 0;)sql"},
      {5, "create sales queue table",
       R"sql(
                CREATE TABLE sales (
                    client_transaction_id TEXT PRIMARY KEY,
                    payload TEXT NOT NULL,
                    status TEXT NOT NULL DEFAULT 'pending',
                    created_at TEXT NOT NULL,
                    synced_at TEXT,
                    sales_invoice TEXT,
                    error_message TEXT,
                    grand_total REAL NOT NULL DEFAULT 0,
                    cashier_name TEXT
                );
                CREATE INDEX idx_sales_status ON sales(status);
            )sql"},
      {6, "add item is_stock_item column",
       R"sql(ALTER TABLE items ADD COLUMN is_stock_item INTEGER NOT NULL DEFAULT 1;)sql"},
      {7, "add immutable receipt snapshot to sales",
       R"sql(ALTER TABLE sales ADD COLUMN receipt_snapshot TEXT;)sql"},
      {8, "create device_actions log table",
       R"sql(
                CREATE TABLE device_actions (
                    client_transaction_id TEXT PRIMARY KEY,
                    action TEXT NOT NULL,
                    payload TEXT NOT NULL,
                    status TEXT NOT NULL DEFAULT 'pending',
                    created_at TEXT NOT NULL,
                    completed_at TEXT,
                    error_message TEXT
                );
                CREATE INDEX idx_device_actions_status ON device_actions(status);
            )sql"},
      {9, "create held_sales table",
       R"sql(
                CREATE TABLE held_sales (
                    id TEXT PRIMARY KEY,
                    label TEXT,
                    cart_json TEXT NOT NULL,
                    quotation_ref TEXT,
                    created_at TEXT NOT NULL
                );
            )sql"},
      {10, "add item allow_fraction column",
       R"sql(ALTER TABLE items ADD COLUMN allow_fraction INTEGER NOT NULL DEFAULT 0;)sql"},
      {11, "create local_shifts table, link sales to it",
       R"sql(
                CREATE TABLE local_shifts (
                    id TEXT PRIMARY KEY,
                    cashier_record_name TEXT NOT NULL,
                    cashier_display_name TEXT NOT NULL,
                    opening_float REAL NOT NULL,
                    opened_at TEXT NOT NULL,
                    status TEXT NOT NULL DEFAULT 'open',
                    counted_cash REAL,
                    closing_note TEXT,
                    closed_by TEXT,
                    closed_at TEXT,
                    close_client_transaction_id TEXT,
                    server_name TEXT,
                    open_sync_status TEXT NOT NULL DEFAULT 'pending',
                    open_sync_error TEXT,
                    close_sync_status TEXT NOT NULL DEFAULT 'not_closed',
                    close_sync_error TEXT
                );
                CREATE INDEX idx_local_shifts_opened_at ON local_shifts(opened_at);
                ALTER TABLE sales ADD COLUMN local_shift_id TEXT;
            )sql"},
      {12, "create local_expenses table",
       R"sql(
                CREATE TABLE local_expenses (
                    id TEXT PRIMARY KEY,
                    local_shift_id TEXT NOT NULL,
                    cashier_record_name TEXT NOT NULL,
                    approved_by_record_name TEXT NOT NULL,
                    expense_account TEXT NOT NULL,
                    amount REAL NOT NULL,
                    description TEXT NOT NULL,
                    recorded_at TEXT NOT NULL,
                    server_name TEXT,
                    sync_status TEXT NOT NULL DEFAULT 'pending',
                    sync_error TEXT
                );
                CREATE INDEX idx_local_expenses_shift ON local_expenses(local_shift_id);
            )sql"},
      {13, "rename local_expenses.expense_account to category",
       R"sql(ALTER TABLE local_expenses RENAME COLUMN expense_account TO category;)sql"},
      // A scanned code is compared ignoring case, which the BINARY keys
      // cannot serve. The search walks items in name order and stops at a
      // page of hits, testing name and code from the index alone.
      {14, "index item codes and barcodes ignoring case, items by name",
       R"sql(
                CREATE INDEX idx_items_item_code_nocase ON items(item_code COLLATE NOCASE);
                CREATE INDEX idx_item_barcodes_barcode_nocase ON item_barcodes(barcode COLLATE NOCASE);
                CREATE INDEX idx_items_item_name ON items(item_name, item_code);
            )sql"},
  };
}

}  // namespace qpos::services::sql
