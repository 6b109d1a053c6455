// The business server's sixteen methods. Each sends exactly the members
// listed for it; "omitted" members are left out of the JSON, not sent as
// null or "".
import type { ReplySink } from "@/shell/invoke";
import { authFor, callApi, callApiUnread, requireAnswerText } from "./client";
import type {
  ActivationResponse,
  ApiCredentials,
  BootstrapResponse,
  CloseShiftBody,
  CompleteSaleBody,
  CompleteSaleResponse,
  CorrectionResponse,
  CorrectPaymentMethodBody,
  CustomerMatch,
  OpenQuotation,
  OpenShiftBody,
  OpenShiftResponse,
  ProcessReturnBody,
  ProvisionResponse,
  RecordExpenseBody,
  RecordExpenseResponse,
  ResetPinResponse,
  ReturnableSale,
  ReturnResponse,
  UploadBackupBody,
  VoidSaleBody,
} from "./types";

const PREFIX = "quorvanta_core.api.";

export const METHODS = {
  activate: `${PREFIX}device.activate`,
  provisionCashier: `${PREFIX}cashier.provision`,
  resetCashierPin: `${PREFIX}cashier.reset_pin`,
  reportUpdateStatus: `${PREFIX}device.report_update_status`,
  bootstrap: `${PREFIX}bootstrap.bootstrap`,
  completeSale: `${PREFIX}sales.complete_sale`,
  searchCustomers: `${PREFIX}customer.search_customers_pos`,
  findOpenQuotations: `${PREFIX}quotation.find_open_quotations`,
  findReturnableSale: `${PREFIX}returns.find_returnable_sale`,
  processReturn: `${PREFIX}returns.process_return`,
  voidSale: `${PREFIX}corrections.void_sale`,
  correctPaymentMethod: `${PREFIX}corrections.correct_payment_method`,
  openShift: `${PREFIX}shift.open_shift`,
  closeShift: `${PREFIX}shift.close_shift`,
  recordExpense: `${PREFIX}expenses.record_expense`,
  uploadBackup: `${PREFIX}backup.upload_backup`,
} as const;

function isBlank(value: string | null | undefined): boolean {
  return value === null || value === undefined || value.trim() === "";
}

/** The value, or undefined (left out of the body) when it is blank. */
function unlessBlank(value: string | null | undefined): string | undefined {
  return isBlank(value) ? undefined : (value as string);
}

/** The value, or undefined when there is none. */
function unlessAbsent<T>(value: T | null | undefined): T | undefined {
  return value === null ? undefined : value;
}

/** The version text, or undefined when it could not be read. */
function knownVersion(appVersion: string | null | undefined): string | undefined {
  return appVersion ? appVersion : undefined;
}

export interface ActivateDeviceInput {
  activationCode: string;
  deviceId: string;
  deviceName?: string | null;
  appVersion?: string | null;
}

/**
 * Enrols this till; the only call without an Authorization header. An answer
 * without the API key and secret issues nothing the till could sign in with,
 * so it fails like an answer that is not JSON, and nothing gets stored.
 */
export async function activateDevice(input: ActivateDeviceInput) {
  const answer = await callApi<ActivationResponse>(METHODS.activate, {
    activation_code: input.activationCode,
    device_id: input.deviceId,
    device_name: unlessBlank(input.deviceName),
    app_version: knownVersion(input.appVersion),
  });
  requireAnswerText(answer, "api_key");
  requireAnswerText(answer, "api_secret");
  return answer as ActivationResponse;
}

export interface SetupCodeInput extends ApiCredentials {
  setupCode: string;
}

/** A setup or reset code's answer, which must name the cashier whose PIN is set next. */
async function redeemCode<Answer>(method: string, input: SetupCodeInput): Promise<Answer> {
  const answer = await callApi<Answer>(method, { setup_code: input.setupCode }, authFor(input));
  requireAnswerText(answer, "cashier");
  return answer as Answer;
}

export function provisionCashier(input: SetupCodeInput) {
  return redeemCode<ProvisionResponse>(METHODS.provisionCashier, input);
}

export function resetCashierPin(input: SetupCodeInput) {
  return redeemCode<ResetPinResponse>(METHODS.resetCashierPin, input);
}

export async function reportUpdateStatus(credentials: ApiCredentials, status: string): Promise<void> {
  await callApi(METHODS.reportUpdateStatus, { status }, authFor(credentials));
}

export interface FetchBootstrapInput extends ApiCredentials {
  appVersion?: string | null;
}

function bootstrapBody(input: FetchBootstrapInput) {
  return { app_version: knownVersion(input.appVersion) };
}

export function fetchBootstrap(input: FetchBootstrapInput) {
  return callApi<BootstrapResponse>(METHODS.bootstrap, bootstrapBody(input), authFor(input));
}

/** `fetchBootstrap` with the shell's reply unread, handed to `sink` (see `callApiUnread`). */
export function fetchBootstrapUnread(input: FetchBootstrapInput, sink: ReplySink) {
  return callApiUnread(METHODS.bootstrap, bootstrapBody(input), authFor(input), sink);
}

export function completeSale(credentials: ApiCredentials, body: CompleteSaleBody) {
  return callApi<CompleteSaleResponse>(METHODS.completeSale, body, authFor(credentials));
}

export function searchCustomers(credentials: ApiCredentials, query: string) {
  return callApi<CustomerMatch[]>(METHODS.searchCustomers, { query: query.trim() }, authFor(credentials));
}

/** An empty search is left out; a search of blanks is sent as typed. */
export function findOpenQuotations(credentials: ApiCredentials, search: string) {
  return callApi<OpenQuotation[]>(
    METHODS.findOpenQuotations,
    { search: search === "" ? undefined : search },
    authFor(credentials),
  );
}

export function findReturnableSale(credentials: ApiCredentials, query: string) {
  return callApi<ReturnableSale>(METHODS.findReturnableSale, { query: query.trim() }, authFor(credentials));
}

export function processReturn(credentials: ApiCredentials, body: ProcessReturnBody) {
  return callApi<ReturnResponse>(
    METHODS.processReturn,
    {
      client_transaction_id: body.client_transaction_id,
      original_invoice: body.original_invoice,
      posting_date: body.posting_date,
      posting_time: body.posting_time,
      cashier: body.cashier,
      lines: body.lines,
      refund_payments: body.refund_payments,
      approved_by: body.approved_by,
      reason: unlessBlank(body.reason),
    },
    authFor(credentials),
  );
}

export function voidSale(credentials: ApiCredentials, body: VoidSaleBody) {
  return callApi<CorrectionResponse>(
    METHODS.voidSale,
    {
      client_transaction_id: body.client_transaction_id,
      original_invoice: body.original_invoice,
      cashier: body.cashier,
      approved_by: body.approved_by,
      reason: body.reason,
    },
    authFor(credentials),
  );
}

export function correctPaymentMethod(credentials: ApiCredentials, body: CorrectPaymentMethodBody) {
  return callApi<CorrectionResponse>(
    METHODS.correctPaymentMethod,
    {
      client_transaction_id: body.client_transaction_id,
      original_invoice: body.original_invoice,
      cashier: body.cashier,
      approved_by: body.approved_by,
      wrong_mode_of_payment: body.wrong_mode_of_payment,
      correct_mode_of_payment: body.correct_mode_of_payment,
      amount: body.amount,
      reason: unlessBlank(body.reason),
    },
    authFor(credentials),
  );
}

export function openShift(credentials: ApiCredentials, body: OpenShiftBody) {
  return callApi<OpenShiftResponse>(
    METHODS.openShift,
    {
      client_transaction_id: body.client_transaction_id,
      cashier: body.cashier,
      opening_float: body.opening_float,
      opening_time: body.opening_time,
    },
    authFor(credentials),
  );
}

export async function closeShift(credentials: ApiCredentials, body: CloseShiftBody): Promise<void> {
  await callApi(
    METHODS.closeShift,
    {
      client_transaction_id: body.client_transaction_id,
      shift: body.shift,
      counted_cash: body.counted_cash,
      closing_note: unlessAbsent(body.closing_note),
      closed_by: unlessAbsent(body.closed_by),
      closing_time: unlessAbsent(body.closing_time),
    },
    authFor(credentials),
  );
}

export function recordExpense(credentials: ApiCredentials, body: RecordExpenseBody) {
  return callApi<RecordExpenseResponse>(
    METHODS.recordExpense,
    {
      client_transaction_id: body.client_transaction_id,
      shift: body.shift,
      cashier: body.cashier,
      approved_by: body.approved_by,
      category: body.category,
      amount: body.amount,
      description: body.description,
      expense_time: body.expense_time,
    },
    authFor(credentials),
  );
}

export async function uploadBackup(credentials: ApiCredentials, body: UploadBackupBody): Promise<void> {
  await callApi(
    METHODS.uploadBackup,
    {
      trigger: body.trigger,
      payload_base64: body.payload_base64,
      app_version: knownVersion(body.app_version),
    },
    authFor(credentials),
  );
}
