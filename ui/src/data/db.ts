// The page's one handle on catalog.db, and the small helpers every part of
// the local store shares.
import { Database, type SqlStatement, type SqlValue } from "@/shell/sql";

/** The connection text of the till's own database. */
export const CATALOG_DB = "sqlite:catalog.db";

let held: Database | null = null;
let loading: Promise<Database> | null = null;

/**
 * The database handle, loaded once for the life of the page. Concurrent first
 * calls share one load; a failed load is forgotten so the next call retries.
 */
export function getDb(): Promise<Database> {
  if (held) return Promise.resolve(held);
  if (!loading) {
    loading = Database.load(CATALOG_DB).then(
      (db) => {
        held = db;
        loading = null;
        return db;
      },
      (error: unknown) => {
        loading = null;
        throw error;
      },
    );
  }
  return loading;
}

/** A new local id: a random version-4 UUID, lower case with hyphens. */
export function newId(): string {
  return crypto.randomUUID();
}

/** The current UTC time as ISO 8601 text with milliseconds and "Z". */
export function now(): string {
  return new Date().toISOString();
}

/** The `count` of a "SELECT COUNT(*) as count" query's first row, 0 without one. */
export async function selectCount(query: string, values: readonly SqlValue[] = []): Promise<number> {
  const db = await getDb();
  const rows = await db.select<{ count: number }>(query, values);
  return rows[0]?.count ?? 0;
}

/** Runs one statement on its own, its result unread. */
export async function run(query: string, values: readonly SqlValue[] = []): Promise<void> {
  const db = await getDb();
  await db.execute(query, values);
}

/** Runs the statements in one transaction: all take effect, or none. */
export async function runTogether(statements: readonly SqlStatement[]): Promise<void> {
  const db = await getDb();
  await db.batch(statements);
}

export async function selectRows<Row>(query: string, values: readonly SqlValue[] = []): Promise<Row[]> {
  const db = await getDb();
  return db.select<Row>(query, values);
}

/** A stored JSON column read back: null for NULL or empty text. */
export function parseStoredJson<T>(text: string | null): T | null {
  return text === null || text === "" ? null : (JSON.parse(text) as T);
}
