// The sales outbox, the write-only log of server-side corrections, and the
// carts held at the till.
import type { SqlStatement } from "@/shell/sql";
import { getDb, newId, now, parseStoredJson, run, runTogether, selectCount, selectRows } from "./db";
import type {
  DeviceAction,
  HeldSale,
  NewHeldSale,
  NewQueuedSale,
  QueuedSale,
  SaleStatus,
  StoredObject,
} from "./records";

/** One `sales` row as the SQL service answers it. */
export interface SaleRow {
  client_transaction_id: string;
  payload: string;
  status: string;
  created_at: string;
  synced_at: string | null;
  sales_invoice: string | null;
  error_message: string | null;
  grand_total: number;
  cashier_name: string | null;
  receipt_snapshot: string | null;
  local_shift_id: string | null;
}

/** One `held_sales` row as the SQL service answers it. */
export interface HeldSaleRow {
  id: string;
  label: string | null;
  cart_json: string;
  quotation_ref: string | null;
  created_at: string;
}

/**
 * A sale as the outbox and its screens use it. A damaged payload or snapshot
 * reads as absent rather than throwing, so one bad row never hides or holds
 * back the sales listed with it.
 */
export function toQueuedSale<Payload = StoredObject, Snapshot = StoredObject>(
  row: SaleRow,
): QueuedSale<Payload, Snapshot> {
  return {
    clientTransactionId: row.client_transaction_id,
    payload: storedJsonOrNull<Payload>(row.payload),
    status: row.status as SaleStatus,
    createdAt: row.created_at,
    syncedAt: row.synced_at,
    salesInvoice: row.sales_invoice,
    errorMessage: row.error_message,
    grandTotal: row.grand_total,
    cashierName: row.cashier_name,
    receiptSnapshot: storedJsonOrNull<Snapshot>(row.receipt_snapshot),
    localShiftId: row.local_shift_id,
  };
}

export function toHeldSale<Line = unknown>(row: HeldSaleRow): HeldSale<Line> {
  return {
    id: row.id,
    label: row.label,
    cart: JSON.parse(row.cart_json) as Line[],
    quotationRef: row.quotation_ref,
    createdAt: row.created_at,
  };
}

// ---- sales queue --------------------------------------------------------------

/**
 * The statement that queues a sale as pending, for a caller that stores more
 * with it in one transaction; an id already queued is refused (primary key).
 */
export function queuedSaleStatement<Payload, Snapshot>(sale: NewQueuedSale<Payload, Snapshot>): SqlStatement {
  return {
    query:
      "INSERT INTO sales (client_transaction_id, payload, status, created_at, grand_total, cashier_name, receipt_snapshot, local_shift_id) VALUES ($1, $2, 'pending', $3, $4, $5, $6, $7)",
    values: [
      sale.clientTransactionId,
      JSON.stringify(sale.payload),
      now(),
      sale.grandTotal,
      sale.cashierName,
      sale.receiptSnapshot == null ? null : JSON.stringify(sale.receiptSnapshot),
      sale.localShiftId,
    ],
  };
}

/**
 * Marks a sale synced and writes the invoice into its stored snapshot (the
 * one change a snapshot ever sees), both
 * in one transaction: a till stopped midway never keeps a synced sale whose
 * receipt copies would still say "pending sync". A snapshot that no longer
 * parses is left as it is rather than holding the sale back.
 */
export async function markSaleSynced(clientTransactionId: string, salesInvoice: string): Promise<void> {
  const rows = await selectRows<{ receipt_snapshot: string | null }>(
    "SELECT receipt_snapshot FROM sales WHERE client_transaction_id = $1",
    [clientTransactionId],
  );
  await runTogether(
    saleSyncedStatements(clientTransactionId, salesInvoice, storedJsonOrNull(rows[0]?.receipt_snapshot ?? null)),
  );
}

/**
 * The statements that mark a sale synced, given its receipt snapshot as
 * stored (parsed; null for none or one that no longer parses). Run them in
 * one transaction, as markSaleSynced does; a caller that already read the
 * sale whole passes the snapshot it read and saves a read.
 */
export function saleSyncedStatements(
  clientTransactionId: string,
  salesInvoice: string,
  receiptSnapshot: unknown,
): SqlStatement[] {
  const statements: SqlStatement[] = [
    {
      query:
        "UPDATE sales SET status = 'synced', sales_invoice = $2, synced_at = $3, error_message = NULL WHERE client_transaction_id = $1",
      values: [clientTransactionId, salesInvoice, now()],
    },
  ];
  const snapshot = snapshotWithInvoice(receiptSnapshot, salesInvoice);
  if (snapshot !== null) {
    statements.push({
      query: "UPDATE sales SET receipt_snapshot = $2 WHERE client_transaction_id = $1",
      values: [clientTransactionId, snapshot],
    });
  }
  return statements;
}

/** A stored JSON column parsed; null for none or a text that no longer parses. */
function storedJsonOrNull<T>(stored: string | null): T | null {
  try {
    return parseStoredJson<T>(stored);
  } catch {
    return null;
  }
}

/** The snapshot's text with its invoice set; null when there is none to rewrite. */
function snapshotWithInvoice(snapshot: unknown, salesInvoice: string): string | null {
  if (snapshot === null || typeof snapshot !== "object" || Array.isArray(snapshot)) return null;
  // Spreading keeps invoiceNumber in its place when present, else adds it last.
  return JSON.stringify({ ...snapshot, invoiceNumber: salesInvoice });
}

export async function markSaleFailed(clientTransactionId: string, message: string): Promise<void> {
  const { query, values } = saleFailedStatement(clientTransactionId, message);
  await run(query, values);
}

/** The statement that marks a sale refused with the server's message. */
export function saleFailedStatement(clientTransactionId: string, message: string): SqlStatement {
  return {
    query: "UPDATE sales SET status = 'failed', error_message = $2 WHERE client_transaction_id = $1",
    values: [clientTransactionId, message],
  };
}

export async function resetSaleToPending(clientTransactionId: string): Promise<void> {
  await run("UPDATE sales SET status = 'pending', error_message = NULL WHERE client_transaction_id = $1", [
    clientTransactionId,
  ]);
}

/** Every invoice number a local sale holds, with the sale that holds it. */
export async function listSaleInvoices(): Promise<Array<{ clientTransactionId: string; salesInvoice: string }>> {
  const rows = await selectRows<{ client_transaction_id: string; sales_invoice: string }>(
    "SELECT client_transaction_id, sales_invoice FROM sales WHERE sales_invoice IS NOT NULL AND sales_invoice != ''",
  );
  return rows.map((row) => ({ clientTransactionId: row.client_transaction_id, salesInvoice: row.sales_invoice }));
}

/** Whether the sale holds the invoice number `salesInvoice`. */
export async function saleHoldsInvoice(clientTransactionId: string, salesInvoice: string): Promise<boolean> {
  const rows = await selectRows<{ held: number }>(
    "SELECT 1 AS held FROM sales WHERE client_transaction_id = $1 AND sales_invoice = $2",
    [clientTransactionId, salesInvoice],
  );
  return rows.length > 0;
}

/** Pending and failed sales together, oldest first. */
export async function listUnsyncedSales<Payload = StoredObject, Snapshot = StoredObject>(): Promise<
  QueuedSale<Payload, Snapshot>[]
> {
  const rows = await selectRows<SaleRow>("SELECT * FROM sales WHERE status != 'synced' ORDER BY created_at ASC");
  return rows.map((row) => toQueuedSale<Payload, Snapshot>(row));
}

export async function getQueuedSale<Payload = StoredObject, Snapshot = StoredObject>(
  clientTransactionId: string,
): Promise<QueuedSale<Payload, Snapshot> | null> {
  const rows = await selectRows<SaleRow>("SELECT * FROM sales WHERE client_transaction_id = $1", [clientTransactionId]);
  return rows[0] ? toQueuedSale<Payload, Snapshot>(rows[0]) : null;
}

export function countFailedSales(): Promise<number> {
  return selectCount("SELECT COUNT(*) as count FROM sales WHERE status = 'failed'");
}

export function countPendingSales(): Promise<number> {
  return selectCount("SELECT COUNT(*) as count FROM sales WHERE status = 'pending'");
}

// ---- device actions -------------------------------------------------------------

/** Logs a correction as pending; logging an id again replaces its whole row. */
export async function logDeviceAction(action: DeviceAction): Promise<void> {
  await run(
    "INSERT OR REPLACE INTO device_actions (client_transaction_id, action, payload, status, created_at) VALUES ($1, $2, $3, 'pending', $4)",
    [action.clientTransactionId, action.action, JSON.stringify(action.payload), now()],
  );
}

export async function markDeviceActionCompleted(clientTransactionId: string): Promise<void> {
  await run(
    "UPDATE device_actions SET status = 'completed', completed_at = $2, error_message = NULL WHERE client_transaction_id = $1",
    [clientTransactionId, now()],
  );
}

export async function markDeviceActionFailed(clientTransactionId: string, message: string): Promise<void> {
  await run("UPDATE device_actions SET status = 'failed', error_message = $2 WHERE client_transaction_id = $1", [
    clientTransactionId,
    message,
  ]);
}

// ---- held sales -----------------------------------------------------------------

/** Parks a cart whole (item records included); answers the new id. */
export async function insertHeldSale<Line>(held: NewHeldSale<Line>): Promise<string> {
  const id = newId();
  await run("INSERT INTO held_sales (id, label, cart_json, quotation_ref, created_at) VALUES ($1, $2, $3, $4, $5)", [
    id,
    held.label,
    JSON.stringify(held.cart) as string | undefined,
    held.quotationRef,
    now(),
  ]);
  return id;
}

export async function listHeldSales<Line = unknown>(): Promise<HeldSale<Line>[]> {
  const rows = await selectRows<HeldSaleRow>("SELECT * FROM held_sales ORDER BY created_at ASC");
  return rows.map((row) => toHeldSale<Line>(row));
}

export function countHeldSales(): Promise<number> {
  return selectCount("SELECT COUNT(*) as count FROM held_sales");
}

/** Removes a held sale; false when it was no longer there (already taken). */
export async function takeHeldSale(id: string): Promise<boolean> {
  const db = await getDb();
  const result = await db.execute("DELETE FROM held_sales WHERE id = $1", [id]);
  return result.rowsAffected > 0;
}
