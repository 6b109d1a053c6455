// The outbox: sales, shift openings, expenses and shift closings are stored
// locally first and sent to the server later, shift by shift, in order.
// A refusal (ApiError) marks a record failed; any other failure leaves it
// pending and ends the pass, to be sent again later with the same id.
import {
  authFor,
  callApi,
  closeShift,
  isApiError,
  METHODS,
  openShift,
  recordExpense,
  type ApiCredentials,
  type CompleteSaleResponse,
  type SalePayload,
} from "@/api";
import {
  decrementLocalStock,
  getQueuedSale,
  insertQueuedSale,
  listPendingExpenses,
  listShiftsNeedingSync,
  listUnsyncedSales,
  markExpenseFailed,
  markExpenseSynced,
  markSaleFailed,
  markSaleSynced,
  markShiftCloseFailed,
  markShiftCloseSynced,
  markShiftOpenFailed,
  markShiftOpenSynced,
  type LocalShift,
} from "@/data";
import type { ReceiptSnapshot } from "@/printing";
import { withOutboxLock } from "./outbox-lock";

/** False when the pass ended because a server call got no usable answer. */
export interface SyncPassResult {
  networkOk: boolean;
}

export type RecordSaleOutcome =
  | { kind: "queued"; networkOk: boolean }
  | { kind: "failed"; message: string; networkOk: true }
  | { kind: "synced"; result: { sales_invoice: string }; networkOk: true };

export interface StepResult {
  networkOk: boolean;
}

export interface OpenStepResult extends StepResult {
  serverName: string | null;
}

/** A sale body as sent: the stored payload plus the server's shift name. */
export type SaleBody = SalePayload & { shift?: string };

export type SendResult = "accepted" | "refused" | "unreached";

interface Exchange<Answer> {
  send: () => Promise<Answer>;
  /** Stores the answer; throws when the answer lacks what is stored. */
  accept: (answer: Answer) => Promise<void>;
  refuse: (message: string) => Promise<void>;
}

/**
 * One record to the server and its outcome stored. A failure to store the
 * outcome counts as no answer: the record keeps its status and is sent
 * again later with the same id.
 */
export async function sendRecord<Answer>(exchange: Exchange<Answer>): Promise<SendResult> {
  let answer: Answer;
  try {
    answer = await exchange.send();
  } catch (error) {
    if (!isApiError(error)) return "unreached";
    try {
      await exchange.refuse(error.message);
      return "refused";
    } catch {
      return "unreached";
    }
  }
  try {
    await exchange.accept(answer);
    return "accepted";
  } catch {
    return "unreached";
  }
}

/**
 * The named text member of a 2xx answer. A server that answers without it
 * has not told us what it stored, so this throws and the record stays
 * pending rather than being marked synced with nothing.
 */
export function requireAnswerText(answer: unknown, member: string): string {
  const value =
    typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>)[member] : undefined;
  if (typeof value !== "string" || value === "") {
    throw new Error(`The server's answer has no ${member}.`);
  }
  return value;
}

export function sendSale(credentials: ApiCredentials, body: SaleBody) {
  return callApi<CompleteSaleResponse>(METHODS.completeSale, body, authFor(credentials));
}

/** Sends one sale and stores the outcome; the invoice also lands in its snapshot. */
export function sendSaleRecord(
  credentials: ApiCredentials,
  clientTransactionId: string,
  body: SaleBody,
): Promise<SendResult> {
  return sendRecord({
    send: () => sendSale(credentials, body),
    accept: (answer) => markSaleSynced(clientTransactionId, requireAnswerText(answer, "sales_invoice")),
    refuse: (message) => markSaleFailed(clientTransactionId, message),
  });
}

// ---- the four steps -------------------------------------------------------------

export async function syncShiftOpen(credentials: ApiCredentials, shift: LocalShift): Promise<OpenStepResult> {
  if (shift.openSyncStatus === "synced") return { serverName: shift.serverName, networkOk: true };
  if (shift.openSyncStatus === "failed") return { serverName: null, networkOk: true };
  let serverName: string | null = null;
  const sent = await sendRecord({
    send: () =>
      openShift(credentials, {
        client_transaction_id: shift.id,
        cashier: shift.cashierRecordName,
        opening_float: shift.openingFloat,
        opening_time: shift.openedAt,
      }),
    accept: async (answer) => {
      const name = requireAnswerText(answer, "name");
      await markShiftOpenSynced(shift.id, name);
      serverName = name;
    },
    refuse: (message) => markShiftOpenFailed(shift.id, message),
  });
  return { serverName, networkOk: sent !== "unreached" };
}

export async function syncShiftSales(
  credentials: ApiCredentials,
  shiftId: string,
  serverShiftName: string,
): Promise<StepResult> {
  const sales = (await listUnsyncedSales<SalePayload>()).filter(
    (sale) => sale.status === "pending" && sale.localShiftId === shiftId,
  );
  for (const sale of sales) {
    const body: SaleBody = { ...sale.payload, shift: serverShiftName };
    const sent = await sendSaleRecord(credentials, sale.clientTransactionId, body);
    if (sent === "unreached") return { networkOk: false };
  }
  return { networkOk: true };
}

export async function syncShiftExpenses(
  credentials: ApiCredentials,
  shiftId: string,
  serverShiftName: string,
): Promise<StepResult> {
  const expenses = (await listPendingExpenses()).filter((expense) => expense.localShiftId === shiftId);
  for (const expense of expenses) {
    const sent = await sendRecord({
      send: () =>
        recordExpense(credentials, {
          client_transaction_id: expense.id,
          shift: serverShiftName,
          cashier: expense.cashierRecordName,
          approved_by: expense.approvedByRecordName,
          category: expense.category,
          amount: expense.amount,
          description: expense.description,
          expense_time: expense.recordedAt,
        }),
      accept: (answer) => markExpenseSynced(expense.id, requireAnswerText(answer, "expense")),
      refuse: (message) => markExpenseFailed(expense.id, message),
    });
    if (sent === "unreached") return { networkOk: false };
  }
  return { networkOk: true };
}

export async function syncShiftClose(
  credentials: ApiCredentials,
  shift: LocalShift,
  serverShiftName: string,
): Promise<StepResult> {
  if (shift.closeSyncStatus === "synced" || shift.closeSyncStatus === "failed") return { networkOk: true };
  const sent = await sendRecord({
    send: () =>
      closeShift(credentials, {
        client_transaction_id: shift.closeClientTransactionId ?? shift.id,
        shift: serverShiftName,
        counted_cash: shift.countedCash ?? 0,
        closing_note: shift.closingNote,
        closed_by: shift.closedBy,
        closing_time: shift.closedAt,
      }),
    accept: () => markShiftCloseSynced(shift.id),
    refuse: (message) => markShiftCloseFailed(shift.id, message),
  });
  return { networkOk: sent !== "unreached" };
}

// ---- the pass -------------------------------------------------------------------

async function passOverShifts(credentials: ApiCredentials): Promise<SyncPassResult> {
  const shifts = await listShiftsNeedingSync();
  for (const shift of shifts) {
    const opening = await syncShiftOpen(credentials, shift);
    if (!opening.networkOk) return { networkOk: false };
    // A refused or unnamed opening holds back this shift and every later one.
    if (!opening.serverName) return { networkOk: true };
    if (!(await syncShiftSales(credentials, shift.id, opening.serverName)).networkOk) return { networkOk: false };
    if (!(await syncShiftExpenses(credentials, shift.id, opening.serverName)).networkOk) return { networkOk: false };
    if (shift.status === "closed" && !(await syncShiftClose(credentials, shift, opening.serverName)).networkOk) {
      return { networkOk: false };
    }
  }
  return { networkOk: true };
}

// A pass asked for but not yet started; later requests join it. So while one
// pass runs, any number of requests make exactly one more pass after it.
let waitingPass: Promise<SyncPassResult> | null = null;

/**
 * Sends everything that waits, oldest shift first. Passes never overlap each
 * other or a manual retry; a request made while a pass runs is answered by
 * the next pass, which starts after it and so sees what the caller stored.
 */
export function runSyncPass(credentials: ApiCredentials): Promise<SyncPassResult> {
  if (waitingPass) return waitingPass;
  const pass = withOutboxLock(() => {
    waitingPass = null;
    return passOverShifts(credentials);
  });
  waitingPass = pass;
  return pass;
}

// ---- recording a sale -----------------------------------------------------------

/**
 * Stores the sale, lowers the stock, runs one pass and tells what became of
 * the sale. A failure after the insert still leaves the sale stored.
 */
export async function recordSale(
  credentials: ApiCredentials,
  payload: SalePayload,
  grandTotal: number,
  cashierName: string,
  localShiftId: string | null,
  snapshot: ReceiptSnapshot | null,
): Promise<RecordSaleOutcome> {
  await insertQueuedSale({
    clientTransactionId: payload.client_transaction_id,
    payload,
    grandTotal,
    cashierName,
    localShiftId,
    receiptSnapshot: snapshot,
  });
  await decrementLocalStock(payload.items.map((item) => ({ itemCode: item.item_code, qty: item.qty })));
  const pass = await runSyncPass(credentials);
  return outcomeOf(payload.client_transaction_id, pass);
}

async function outcomeOf(clientTransactionId: string, pass: SyncPassResult): Promise<RecordSaleOutcome> {
  const sale = await getQueuedSale(clientTransactionId);
  if (!sale || sale.status === "pending") return { kind: "queued", networkOk: pass.networkOk };
  if (sale.status === "failed") return { kind: "failed", message: sale.errorMessage ?? "", networkOk: true };
  return { kind: "synced", result: { sales_invoice: sale.salesInvoice ?? "" }, networkOk: true };
}
