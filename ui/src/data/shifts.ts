// Shifts and expenses: outbox records written here first and moved through
// their sync states by the synchroniser. Neither is ever deleted.
import { newId, now, run, selectCount, selectRows } from "./db";
import type {
  CloseSyncStatus,
  LocalExpense,
  LocalShift,
  NewLocalExpense,
  OpenSyncStatus,
  ShiftClosing,
  ShiftOpening,
} from "./records";

/** One `local_shifts` row as the SQL service answers it. */
export interface LocalShiftRow {
  id: string;
  cashier_record_name: string;
  cashier_display_name: string;
  opening_float: number;
  opened_at: string;
  status: string;
  counted_cash: number | null;
  closing_note: string | null;
  closed_by: string | null;
  closed_at: string | null;
  close_client_transaction_id: string | null;
  server_name: string | null;
  open_sync_status: string;
  open_sync_error: string | null;
  close_sync_status: string;
  close_sync_error: string | null;
}

/** One `local_expenses` row as the SQL service answers it. */
export interface LocalExpenseRow {
  id: string;
  local_shift_id: string;
  cashier_record_name: string;
  approved_by_record_name: string;
  category: string;
  amount: number;
  description: string;
  recorded_at: string;
  server_name: string | null;
  sync_status: string;
  sync_error: string | null;
}

export function toLocalShift(row: LocalShiftRow): LocalShift {
  return {
    id: row.id,
    cashierRecordName: row.cashier_record_name,
    cashierDisplayName: row.cashier_display_name,
    openingFloat: row.opening_float,
    openedAt: row.opened_at,
    status: row.status as LocalShift["status"],
    countedCash: row.counted_cash,
    closingNote: row.closing_note,
    closedBy: row.closed_by,
    closedAt: row.closed_at,
    closeClientTransactionId: row.close_client_transaction_id,
    serverName: row.server_name,
    openSyncStatus: row.open_sync_status as OpenSyncStatus,
    openSyncError: row.open_sync_error,
    closeSyncStatus: row.close_sync_status as CloseSyncStatus,
    closeSyncError: row.close_sync_error,
  };
}

export function toLocalExpense(row: LocalExpenseRow): LocalExpense {
  return {
    id: row.id,
    localShiftId: row.local_shift_id,
    cashierRecordName: row.cashier_record_name,
    approvedByRecordName: row.approved_by_record_name,
    category: row.category,
    amount: row.amount,
    description: row.description,
    recordedAt: row.recorded_at,
    serverName: row.server_name,
    syncStatus: row.sync_status as LocalExpense["syncStatus"],
    syncError: row.sync_error,
  };
}

// ---- shifts ---------------------------------------------------------------------

/** Opens a shift; the caller makes sure none is open already. */
export async function openLocalShift(opening: ShiftOpening): Promise<LocalShift> {
  const id = newId();
  const openedAt = now();
  await run(
    "INSERT INTO local_shifts (id, cashier_record_name, cashier_display_name, opening_float, opened_at) VALUES ($1, $2, $3, $4, $5)",
    [id, opening.cashierRecordName, opening.cashierDisplayName, opening.openingFloat, openedAt],
  );
  return {
    id,
    cashierRecordName: opening.cashierRecordName,
    cashierDisplayName: opening.cashierDisplayName,
    openingFloat: opening.openingFloat,
    openedAt,
    status: "open",
    countedCash: null,
    closingNote: null,
    closedBy: null,
    closedAt: null,
    closeClientTransactionId: null,
    serverName: null,
    openSyncStatus: "pending",
    openSyncError: null,
    closeSyncStatus: "not_closed",
    closeSyncError: null,
  };
}

async function firstShift(query: string, values: string[] = []): Promise<LocalShift | null> {
  const rows = await selectRows<LocalShiftRow>(query, values);
  return rows[0] ? toLocalShift(rows[0]) : null;
}

/** The newest open shift of any cashier: the till's, not one cashier's. */
export function getOpenShift(): Promise<LocalShift | null> {
  return firstShift("SELECT * FROM local_shifts WHERE status = 'open' ORDER BY opened_at DESC LIMIT 1");
}

export function getLocalShift(id: string): Promise<LocalShift | null> {
  return firstShift("SELECT * FROM local_shifts WHERE id = $1", [id]);
}

/** Closes a shift with a new closing id, its closing then waiting to sync. */
export async function closeLocalShift(id: string, closing: ShiftClosing): Promise<void> {
  await run(
    "UPDATE local_shifts SET status = 'closed', counted_cash = $2, closing_note = $3, closed_by = $4, closed_at = $5, close_client_transaction_id = $6, close_sync_status = 'pending' WHERE id = $1",
    [id, closing.countedCash, closing.closingNote, closing.closedBy, now(), newId()],
  );
}

/**
 * Shifts with anything left to sync (opening, closing, a pending sale or a
 * pending expense), oldest first, each once.
 */
export async function listShiftsNeedingSync(): Promise<LocalShift[]> {
  const rows = await selectRows<LocalShiftRow>(
    "SELECT * FROM local_shifts WHERE open_sync_status != 'synced' OR close_sync_status IN ('pending', 'failed') OR id IN (SELECT local_shift_id FROM sales WHERE status = 'pending') OR id IN (SELECT local_shift_id FROM local_expenses WHERE sync_status = 'pending') ORDER BY opened_at ASC",
  );
  return rows.map(toLocalShift);
}

/** Shifts whose opening or closing still needs the server (sales counted apart). */
export function countShiftsNeedingSync(): Promise<number> {
  return selectCount(
    "SELECT COUNT(*) as count FROM local_shifts WHERE open_sync_status != 'synced' OR close_sync_status IN ('pending', 'failed')",
  );
}

/** Shifts whose opening or closing the server refused: they hold back everything after them. */
export function countRefusedShifts(): Promise<number> {
  return selectCount(
    "SELECT COUNT(*) as count FROM local_shifts WHERE open_sync_status = 'failed' OR close_sync_status = 'failed'",
  );
}

export async function markShiftOpenSynced(id: string, serverName: string): Promise<void> {
  await run(
    "UPDATE local_shifts SET open_sync_status = 'synced', server_name = $2, open_sync_error = NULL WHERE id = $1",
    [id, serverName],
  );
}

export async function markShiftOpenFailed(id: string, message: string): Promise<void> {
  await run("UPDATE local_shifts SET open_sync_status = 'failed', open_sync_error = $2 WHERE id = $1", [id, message]);
}

export async function markShiftCloseSynced(id: string): Promise<void> {
  await run("UPDATE local_shifts SET close_sync_status = 'synced', close_sync_error = NULL WHERE id = $1", [id]);
}

export async function markShiftCloseFailed(id: string, message: string): Promise<void> {
  await run("UPDATE local_shifts SET close_sync_status = 'failed', close_sync_error = $2 WHERE id = $1", [id, message]);
}

export async function resetShiftOpenToPending(id: string): Promise<void> {
  await run("UPDATE local_shifts SET open_sync_status = 'pending', open_sync_error = NULL WHERE id = $1", [id]);
}

/** Keeps the closing id it has, so the server can recognise the retry. */
export async function resetShiftCloseToPending(id: string): Promise<void> {
  await run("UPDATE local_shifts SET close_sync_status = 'pending', close_sync_error = NULL WHERE id = $1", [id]);
}

// ---- expenses -------------------------------------------------------------------

export async function insertLocalExpense(expense: NewLocalExpense): Promise<LocalExpense> {
  const id = newId();
  const recordedAt = now();
  await run(
    "INSERT INTO local_expenses (id, local_shift_id, cashier_record_name, approved_by_record_name, category, amount, description, recorded_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
    [
      id,
      expense.localShiftId,
      expense.cashierRecordName,
      expense.approvedByRecordName,
      expense.category,
      expense.amount,
      expense.description,
      recordedAt,
    ],
  );
  return {
    id,
    localShiftId: expense.localShiftId,
    cashierRecordName: expense.cashierRecordName,
    approvedByRecordName: expense.approvedByRecordName,
    category: expense.category,
    amount: expense.amount,
    description: expense.description,
    recordedAt,
    serverName: null,
    syncStatus: "pending",
    syncError: null,
  };
}

/** Every expense of the shift, whatever its status, oldest first. */
export async function listShiftExpenses(localShiftId: string): Promise<LocalExpense[]> {
  const rows = await selectRows<LocalExpenseRow>(
    "SELECT * FROM local_expenses WHERE local_shift_id = $1 ORDER BY recorded_at ASC",
    [localShiftId],
  );
  return rows.map(toLocalExpense);
}

/** Pending expenses of every shift, oldest first; failed ones stay failed. */
export async function listPendingExpenses(): Promise<LocalExpense[]> {
  const rows = await selectRows<LocalExpenseRow>(
    "SELECT * FROM local_expenses WHERE sync_status = 'pending' ORDER BY recorded_at ASC",
  );
  return rows.map(toLocalExpense);
}

export async function markExpenseSynced(id: string, serverName: string): Promise<void> {
  await run("UPDATE local_expenses SET sync_status = 'synced', server_name = $2, sync_error = NULL WHERE id = $1", [
    id,
    serverName,
  ]);
}

export async function markExpenseFailed(id: string, message: string): Promise<void> {
  await run("UPDATE local_expenses SET sync_status = 'failed', sync_error = $2 WHERE id = $1", [id, message]);
}
