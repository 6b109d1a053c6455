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
  isLocalSaveError,
  localSave,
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
  storageFailureText,
  type LocalSaveError,
  type LocalShift,
  type QueuedSale,
} from "@/data";
import type { ReceiptSnapshot } from "@/printing";
import type { SqlStatement } from "@/shell/sql";
import { groupedWriter, type GroupedWrite } from "./grouped-writes";
import { claimInvoice, settleInvoiceClaim } from "./invoices-held";
import { withOutboxLock } from "./outbox-lock";

/**
 * How a step (or the pass) went. networkOk is false when a server call got no
 * usable answer. storageFailure, when present, is the cashier's words for
 * why the till could not store what the server answered: the server was
 * reached, and the record goes again later with the same id. Either ends the
 * pass.
 */
export interface StepResult {
  networkOk: boolean;
  storageFailure?: string;
}

export interface SyncPassResult extends StepResult {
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

export interface OpenStepResult extends StepResult {
  serverName: string | null;
}

/** A sale body as sent: the stored payload plus the server's shift name. */
export type SaleBody = CompleteSaleBody;

export type SendResult = { kind: "accepted" | "refused" | "unreached" } | { kind: "unsaved"; failure: LocalSaveError };

/** What a send means for its step: no answer, or an answer the till could not store, ends it. */
function stepResultOf(sent: SendResult): StepResult {
  if (sent.kind === "unsaved") return { networkOk: true, storageFailure: sent.failure.message };
  return { networkOk: sent.kind !== "unreached" };
}

/** Whether a step's result ends the pass. */
function endsPass(step: StepResult): boolean {
  return !step.networkOk || step.storageFailure !== undefined;
}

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
  /** Stores the answer; throws when the answer lacks what is stored, a LocalSaveError when the store fails. */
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
 * One record to the server and its outcome stored. An answer without what is
 * stored counts as no answer; a failure to store the outcome (a LocalSaveError
 * from `localSave`) is the till's own. Either way the record keeps its
 * status and is sent again later with the same id.
 */
export async function sendRecord<Answer>(exchange: Exchange<Answer>): Promise<SendResult> {
  const outcome = await callServer(exchange.send);
  if (outcome.kind === "unreached") return { kind: "unreached" };
  try {
    if (outcome.kind === "refused") {
      await localSave(exchange.refuse(outcome.message));
      return { kind: "refused" };
    }
    await exchange.accept(outcome.answer);
    return { kind: "accepted" };
  } catch (error) {
    return isLocalSaveError(error) ? { kind: "unsaved", failure: error } : { kind: "unreached" };
  }
}

/**
 * The text a sale's store fails with when the server answered an invoice
 * number another local sale holds: the answer belongs to another request.
 */
const INVOICE_HELD_ELSEWHERE = "The server answered an invoice number another sale of this till holds.";

/**
 * Stores `invoice` on the sale with `store`, unless another local sale
 * holds that number: then nothing is stored and this throws, a failed
 * exchange that leaves the sale pending.
 */
async function storeInvoice(clientTransactionId: string, invoice: string, store: () => Promise<void>): Promise<void> {
  if (!(await claimInvoice(invoice, clientTransactionId))) throw new Error(INVOICE_HELD_ELSEWHERE);
  let stored = false;
  try {
    await localSave(store());
    stored = true;
  } finally {
    await settleInvoiceClaim(invoice, clientTransactionId, stored);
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
    accept: (answer) => {
      const invoice = requireAnswerText(answer, "sales_invoice");
      return storeInvoice(clientTransactionId, invoice, () => markSaleSynced(clientTransactionId, invoice));
    },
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
      await localSave(markShiftOpenSynced(shift.id, name));
      serverName = name;
    },
    refuse: (message) => markShiftOpenFailed(shift.id, message),
  });
  return { serverName, ...stepResultOf(sent) };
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
 * sent, the step answers with the cashier's words for the failure, and a
 * later pass sends those sales again with their ids (the server books an id
 * once).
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
  const stores: Promise<void>[] = [];
  let settledStores = 0;
  let storageFailure: string | undefined;
  let reached = true;
  for (const sale of sales) {
    // Stores settle in the order they were asked for.
    while (stores.length - settledStores >= SALES_AWAITING_STORE_AT_MOST) await stores[settledStores];
    if (storageFailure !== undefined) break;
    const outcome = await sendSaleForOutcome(credentials, sale, serverShiftName);
    if (outcome === null) {
      reached = false;
      break;
    }
    stores.push(
      storeSaleOutcome(store, outcome).then((failure) => {
        settledStores += 1;
        storageFailure ??= failure;
      }),
    );
  }
  await Promise.all(stores);
  return storageFailure === undefined ? { networkOk: reached } : { networkOk: reached, storageFailure };
}

/** What is stored for one sale: the statements, and the invoice they give it (claimed for it). */
interface SaleOutcome {
  clientTransactionId: string;
  statements: SqlStatement[];
  invoice: string | null;
}

/** Stores one sale's outcome; answers the cashier's words for a failure, or undefined. */
async function storeSaleOutcome(store: GroupedWrite, outcome: SaleOutcome): Promise<string | undefined> {
  let failure: string | undefined;
  try {
    await store(outcome.statements);
  } catch (error) {
    failure = storageFailureText(error);
  }
  if (outcome.invoice !== null) {
    await settleInvoiceClaim(outcome.invoice, outcome.clientTransactionId, failure === undefined);
  }
  return failure;
}

/**
 * What a pass stores for one pending sale: the outcome of sending it, or,
 * for a sale whose stored payload no longer parses, its mark as failed so
 * that it stops holding back the sales behind it. Null when the server gave
 * no usable answer, or an invoice number another local sale holds.
 */
async function sendSaleForOutcome(
  credentials: ApiCredentials,
  sale: QueuedSale<SalePayload>,
  serverShiftName: string,
): Promise<SaleOutcome | null> {
  const clientTransactionId = sale.clientTransactionId;
  if (sale.payload === null) {
    return {
      clientTransactionId,
      statements: [saleFailedStatement(clientTransactionId, DAMAGED_SALE_MESSAGE)],
      invoice: null,
    };
  }
  const body: SaleBody = { ...sale.payload, shift: serverShiftName };
  const outcome = await callServer(() => completeSale(credentials, body));
  if (outcome.kind === "unreached") return null;
  if (outcome.kind === "refused") {
    return {
      clientTransactionId,
      statements: [saleFailedStatement(clientTransactionId, outcome.message)],
      invoice: null,
    };
  }
  let invoice: string;
  try {
    invoice = requireAnswerText(outcome.answer, "sales_invoice");
  } catch {
    return null;
  }
  if (!(await claimInvoice(invoice, clientTransactionId))) return null;
  // The snapshot as the pass read it: only marking a sale synced changes it.
  return {
    clientTransactionId,
    statements: saleSyncedStatements(clientTransactionId, invoice, sale.receiptSnapshot),
    invoice,
  };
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
      accept: (answer) => localSave(markExpenseSynced(expense.id, requireAnswerText(answer, "expense"))),
      refuse: (message) => markExpenseFailed(expense.id, message),
    });
    const step = stepResultOf(sent);
    if (endsPass(step)) return step;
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
    accept: () => localSave(markShiftCloseSynced(shift.id)),
    refuse: (message) => markShiftCloseFailed(shift.id, message),
  });
  return stepResultOf(sent);
}

// ---- the pass -------------------------------------------------------------------

async function passOverShifts(credentials: ApiCredentials): Promise<SyncPassResult> {
  const shifts = await listShiftsNeedingSync();
  for (const shift of shifts) {
    const { serverName, ...opening } = await syncShiftOpen(credentials, shift);
    if (endsPass(opening)) return opening;
    // A refused or unnamed opening holds back this shift and every later one.
    if (!serverName) return { networkOk: true, heldBack: true };
    const sales = await syncShiftSales(credentials, shift.id, serverName);
    if (endsPass(sales)) return sales;
    const expenses = await syncShiftExpenses(credentials, shift.id, serverName);
    if (endsPass(expenses)) return expenses;
    if (shift.status === "closed") {
      const closing = await syncShiftClose(credentials, shift, serverName);
      if (endsPass(closing)) return closing;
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
