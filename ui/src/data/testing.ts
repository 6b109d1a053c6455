// Test tooling for the local store: one real shell per test file, and direct
// access to the tables to check what was stored.
import { afterAll, beforeAll, vi } from "vitest";
import type { SqlValue } from "@/shell/sql";
import { startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { catalogStatements, stockDecrementStatements } from "./catalog";
import { checkCatalogBootstrap } from "./catalog-check";
import { getDb, runTogether } from "./db";
import { queuedSaleStatement } from "./queue";
import type { CatalogBootstrap, NewQueuedSale } from "./records";

/** Starts a shell with a fresh catalog.db for the file's tests. */
export function withShell(): void {
  let shell: StdioShell;
  beforeAll(() => {
    shell = startStdioShell();
  });
  afterAll(async () => {
    await shell.stop();
  });
}

/**
 * Replaces the cached catalogue with a bootstrap's, checked whole first, in
 * one transaction: what the till's refresh does in its worker, on the page.
 */
export async function replaceCatalog(bootstrap: CatalogBootstrap): Promise<void> {
  await runTogether(catalogStatements(checkCatalogBootstrap(bootstrap)));
}

/** Queues a sale as pending, as a checkout stores it without its stock. */
export async function insertQueuedSale<Payload, Snapshot>(sale: NewQueuedSale<Payload, Snapshot>): Promise<void> {
  await runTogether([queuedSaleStatement(sale)]);
}

/** Lowers the cached stock of stock items, as a checkout does with its sale. */
export async function decrementLocalStock(lines: readonly { itemCode: string; qty: number }[]): Promise<void> {
  await runTogether(stockDecrementStatements(lines));
}

export async function clearTables(...tables: string[]): Promise<void> {
  const db = await getDb();
  for (const table of tables) await db.execute(`DELETE FROM ${table}`);
}

export async function rowsOf<Row = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<Row[]> {
  const db = await getDb();
  return db.select<Row>(query, values);
}

/** Fixes the clock that stamps new rows (timers keep running), so stored order is certain. */
export function atTime(iso: string): void {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(iso));
}

/**
 * Fills the disk under catalog.db through the database itself, rows of ever
 * smaller size until not even a byte fits, so that the next write of any
 * size finds the disk full. Answers the number of rows it took.
 */
export async function fillDiskUnderDatabase(): Promise<number> {
  const db = await getDb();
  await db.execute("CREATE TABLE IF NOT EXISTS ballast (filler BLOB)");
  let rows = 0;
  for (const size of [65_536, 4_096, 256, 16, 1]) {
    // Bounded: a disk of a few MiB takes a few hundred rows at most.
    for (let tries = 0; tries < 10_000; tries += 1) {
      try {
        await db.execute("INSERT INTO ballast VALUES (zeroblob($1))", [size]);
        rows += 1;
      } catch {
        break;
      }
    }
  }
  return rows;
}
