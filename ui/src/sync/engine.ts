// The outbox: sales, shift openings, expenses and shift closings are stored
// locally first and sent to the server later, shift by shift, in order.
// A refusal (ApiError) marks a record failed; any other failure leaves it
// pending and ends the pass, to be sent again later with the same id.
import {
  closeShift,
  completeSale,
  isApiError,
  openShift,
  recordExpense,
  requireAnswerText,
  type ApiCredentials,
  type CompleteSaleBody,
  type SalePayload,
} from "@/api";
import {
  getQueuedSale,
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
  queuedSaleStatement,
  runTogether,
  saleFailedStatement,
  saleSyncedStatements,
  stockDecrementStatements,
  type LocalShift,
  type QueuedSale,
} from "@/data";
import type { ReceiptSnapshot } from "@/printing";
import type { SqlStatement } from "@/shell/sql";
import { groupedWriter } from "./grouped-writes";
import { withOutboxLock } from "./outbox-lock";

/** False when the pass ended because a server call got no usable answer. */
export interface SyncPassResult {
  networkOk: boolean;
  /**
   * True when the pass ended at a shift whose opening the server refused
   * (in this pass or before): that shift and every later one wait for the
   * opening's retry.
   */
  heldBack?: boolean;
}

/**
 * Why a recorded sale still waits, when it is not for want of a connection:
 * a refused shift opening holds it back, or the server was still answering
 * when the checkout stopped waiting.
 */
export type QueuedReason = "refused-opening" | "server-slow";

export type RecordSaleOutcome =
  | { kind: "queued"; networkOk: boolean; reason?: QueuedReason }
  | { kind: "failed"; message: string; networkOk: true }
  | { kind: "synced"; result: { sales_invoice: string }; networkOk: true };

export interface StepResult {
  networkOk: boolean;
}

export interface OpenStepResult extends StepResult {
  serverName: string | null;
}

/** A sale body as sent: the stored payload plus the server's shift name. */
export type SaleBody = CompleteSaleBody;

export type SendResult = "accepted" | "refused" | "unreached";

/** What the end of a pass tells those who show the outbox's state. */
export interface SyncPassEnd {
  /** The pass's result; null when a local read ended it. */
  result: SyncPassResult | null;
  /**
   * Whether the pass called the server at all. A pass with nothing to send
   * ends with networkOk true without having learned anything of the server.
   */
  calledServer: boolean;
}

interface Exchange<Answer> {
  send: () => Promise<Answer>;
  /** Stores the answer; throws when the answer lacks what is stored. */
  accept: (answer: Answer) => Promise<void>;
  refuse: (message: string) => Promise<void>;
}

/** What a server call came to: its answer, a refusal with the server's message, or nothing usable. */
type ServerOutcome<Answer> =
  { kind: "accepted"; answer: Answer } | { kind: "refused"; message: string } | { kind: "unreached" };

async function callServer<Answer>(send: () => Promise<Answer>): Promise<ServerOutcome<Answer>> {
  serverCalls += 1;
  try {
    return { kind: "accepted", answer: await send() };
  } catch (error) {
    return isApiError(error) ? { kind: "refused", message: error.message } : { kind: "unreached" };
  }
}

/**
 * One record to the server and its outcome stored. A failure to store the
 * outcome counts as no answer: the record keeps its status and is sent
 * again later with the same id.
 */
export async function sendRecord<Answer>(exchange: Exchange<Answer>): Promise<SendResult> {
  const outcome = await callServer(exchange.send);
  if (outcome.kind === "unreached") return "unreached";
  try {
    if (outcome.kind === "refused") {
      await exchange.refuse(outcome.message);
      return "refused";
    }
    await exchange.accept(outcome.answer);
    return "accepted";
  } catch {
    return "unreached";
  }
}

/**
 * The failure stored on a sale whose saved details no longer read back. The
 * row stays (its total and cashier still show); the shop records the sale on
 * the server itself.
 */
export const DAMAGED_SALE_MESSAGE =
  "This sale's saved details are damaged and can't be sent. Record it on the server by hand from its receipt.";

/** Sends one sale and stores the outcome; the invoice also lands in its snapshot. */
export function sendSaleRecord(
  credentials: ApiCredentials,
  clientTransactionId: string,
  body: SaleBody,
): Promise<SendResult> {
  return sendRecord({
    send: () => completeSale(credentials, body),
    accept: (answer) => markSaleSynced(clientTransactionId, requireAnswerText(answer, "sales_invoice")),
    refuse: (message) => markSaleFailed(clientTransactionId, message),
  });
}

// Server calls made by outbox sends since the page started. Sends run one at
// a time under the outbox lock, so the count moving during a pass is that
// pass's own calls.
let serverCalls = 0;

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

/**
 * How many answered sales may wait for their outcome to be stored before
 * the next sale is sent. It bounds what a failing store lets through (and
 * what a till stopped midway sends again) while commits catch up in groups.
 */
export const SALES_AWAITING_STORE_AT_MOST = 8;

/**
 * Sends the shift's pending sales one at a time, oldest first. Each sale's
 * outcome is stored while the next one is sent, and outcomes that wait for
 * the store share one transaction, so the sends do not queue behind the
 * commits. A store that fails leaves its sales pending: no further sale is
 * sent, the step answers as if the server were unreached, and a later pass
 * sends those sales again with their ids (the server books an id once).
 */
export async function syncShiftSales(
  credentials: ApiCredentials,
  shiftId: string,
  serverShiftName: string,
): Promise<StepResult> {
  const sales = (await listUnsyncedSales<SalePayload>()).filter(
    (sale) => sale.status === "pending" && sale.localShiftId === shiftId,
  );
  const store = groupedWriter(runTogether);
  const stores: Promise<boolean>[] = [];
  let settledStores = 0;
  let storeFailed = false;
  let reached = true;
  const settled = (ok: boolean) => () => {
    settledStores += 1;
    storeFailed ||= !ok;
    return ok;
  };
  for (const sale of sales) {
    // Stores settle in the order they were asked for.
    while (stores.length - settledStores >= SALES_AWAITING_STORE_AT_MOST) await stores[settledStores];
    if (storeFailed) break;
    const statements = await sendSaleForStatements(credentials, sale, serverShiftName);
    if (statements === null) {
      reached = false;
      break;
    }
    stores.push(store(statements).then(settled(true), settled(false)));
  }
  const stored = await Promise.all(stores);
  return { networkOk: reached && stored.every(Boolean) };
}

/**
 * What a pass stores for one pending sale: the outcome of sending it, or,
 * for a sale whose stored payload no longer parses, its mark as failed so
 * that it stops holding back the sales behind it. Null when the server gave
 * no usable answer.
 */
async function sendSaleForStatements(
  credentials: ApiCredentials,
  sale: QueuedSale<SalePayload>,
  serverShiftName: string,
): Promise<SqlStatement[] | null> {
  if (sale.payload === null) return [saleFailedStatement(sale.clientTransactionId, DAMAGED_SALE_MESSAGE)];
  const body: SaleBody = { ...sale.payload, shift: serverShiftName };
  return saleOutcomeStatements(sale, await callServer(() => completeSale(credentials, body)));
}

/** The statements that store what the server made of a sale; null when it gave no usable answer. */
function saleOutcomeStatements(sale: QueuedSale<SalePayload>, outcome: ServerOutcome<unknown>): SqlStatement[] | null {
  if (outcome.kind === "unreached") return null;
  if (outcome.kind === "refused") return [saleFailedStatement(sale.clientTransactionId, outcome.message)];
  let invoice: string;
  try {
    invoice = requireAnswerText(outcome.answer, "sales_invoice");
  } catch {
    return null;
  }
  // The snapshot as the pass read it: only marking a sale synced changes it.
  return saleSyncedStatements(sale.clientTransactionId, invoice, sale.receiptSnapshot);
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
    if (!opening.serverName) return { networkOk: true, heldBack: true };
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

const passEndListeners = new Set<(end: SyncPassEnd) => void>();

/**
 * Calls `listener` at the end of every pass, whoever started it, so what
 * the till shows of the outbox follows what the passes stored. Answers the
 * function that stops the calls.
 */
export function onSyncPassEnd(listener: (end: SyncPassEnd) => void): () => void {
  passEndListeners.add(listener);
  return () => {
    passEndListeners.delete(listener);
  };
}

function tellPassEnd(end: SyncPassEnd): void {
  for (const listener of [...passEndListeners]) {
    try {
      listener(end);
    } catch {
      // One screen's failure to refresh must not stop the others or the pass.
    }
  }
}

/**
 * Sends everything that waits, oldest shift first. Passes never overlap each
 * other or a manual retry; a request made while a pass runs is answered by
 * the next pass, which starts after it and so sees what the caller stored.
 */
export function runSyncPass(credentials: ApiCredentials): Promise<SyncPassResult> {
  if (waitingPass) return waitingPass;
  const pass = withOutboxLock(async () => {
    waitingPass = null;
    const callsBefore = serverCalls;
    let result: SyncPassResult | null = null;
    try {
      result = await passOverShifts(credentials);
      return result;
    } finally {
      tellPassEnd({ result, calledServer: serverCalls > callsBefore });
    }
  });
  waitingPass = pass;
  return pass;
}

// ---- recording a sale -----------------------------------------------------------

/**
 * How long the checkout waits for the pass its sale starts. A slow server
 * (or a connect that takes its whole time-out) must not keep a customer
 * waiting; past this the sale counts as queued and the pass goes on alone.
 */
export const RECORD_SALE_PASS_WAIT_MS = 4_000;

/** The pass's result, or "late" when it has not ended within `ms`; a failure of the pass is passed on. */
function passWithin(pass: Promise<SyncPassResult>, ms: number): Promise<SyncPassResult | "late"> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<"late">((resolve) => {
    timer = setTimeout(() => resolve("late"), ms);
  });
  return Promise.race([pass, late]).finally(() => clearTimeout(timer));
}

/**
 * Stores the sale and lowers the stock together, runs one pass and tells
 * what became of the sale. A failure of the pass still leaves the sale
 * stored. When
 * the pass takes longer than the checkout waits, the sale is answered as
 * queued while the pass goes on under the outbox lock: it sends the sale
 * once and stores its invoice, as any later pass would.
 */
export async function recordSale(
  credentials: ApiCredentials,
  payload: SalePayload,
  grandTotal: number,
  cashierName: string,
  localShiftId: string | null,
  snapshot: ReceiptSnapshot | null,
): Promise<RecordSaleOutcome> {
  // The sale and its stock in one transaction: a till stopped or a disk
  // that fills midway never keeps a sale without its stock lowered.
  await runTogether([
    queuedSaleStatement({
      clientTransactionId: payload.client_transaction_id,
      payload,
      grandTotal,
      cashierName,
      localShiftId,
      receiptSnapshot: snapshot,
    }),
    ...stockDecrementStatements(payload.items.map((item) => ({ itemCode: item.item_code, qty: item.qty }))),
  ]);
  const pass = runSyncPass(credentials);
  const ended = await passWithin(pass, RECORD_SALE_PASS_WAIT_MS);
  if (ended === "late") {
    // Its end, failure included, is told to the pass-end listeners.
    pass.catch(() => undefined);
    // Nothing is known yet of the network: the pass's end tells the badge.
    return outcomeOfStoredSale(await getQueuedSale(payload.client_transaction_id), true, "server-slow");
  }
  const sale = await getQueuedSale(payload.client_transaction_id);
  return outcomeOfStoredSale(sale, ended.networkOk, ended.heldBack ? "refused-opening" : undefined);
}

/**
 * What a sale's stored row says became of it. One still waiting (or not
 * found) is queued, with what is known of the network and why it waits; a
 * refusal or an invoice came with an answer, so the network was not what
 * failed.
 */
export function outcomeOfStoredSale(
  sale: QueuedSale | null,
  networkOk: boolean,
  reason?: QueuedReason,
): RecordSaleOutcome {
  if (sale?.status === "failed") return { kind: "failed", message: sale.errorMessage ?? "", networkOk: true };
  if (sale?.status === "synced") {
    return { kind: "synced", result: { sales_invoice: sale.salesInvoice ?? "" }, networkOk: true };
  }
  return reason ? { kind: "queued", networkOk, reason } : { kind: "queued", networkOk };
}
