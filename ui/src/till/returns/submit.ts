// One attempt at a server-side correction: the audit row first, then the
// call, then the row marked with how it ended.
import {
  correctPaymentMethod,
  postingDateTime,
  processReturn,
  serverFailureText,
  UNREACHABLE_TEXT,
  voidSale,
  type ApiCredentials,
  type CorrectionResponse,
  type ReturnableSale,
  type ReturnResponse,
} from "@/api";
import { logDeviceAction, markDeviceActionCompleted, markDeviceActionFailed, type DeviceAction } from "@/data";
import {
  returnLines,
  storedIntent,
  type CorrectionAuditPayload,
  type CorrectionIntent,
  type ReturnAuditPayload,
  type SelectedLine,
} from "./amounts";

export type AttemptResult<Answer> = { ok: true; answer: Answer } | { ok: false; failure: string };

/**
 * Writes the audit row, sends, and marks the row. Nothing is sent unless the
 * row was written. A failure to mark the row completed counts as not having
 * reached the server, as does an answer without a body.
 */
export async function attemptWithAudit<Answer>(
  action: DeviceAction,
  send: () => Promise<Answer | undefined>,
): Promise<AttemptResult<Answer>> {
  try {
    await logDeviceAction(action);
  } catch {
    return { ok: false, failure: UNREACHABLE_TEXT };
  }
  try {
    const answer = await send();
    if (answer === undefined || answer === null) throw new Error("The server's answer has no message.");
    await markDeviceActionCompleted(action.clientTransactionId);
    return { ok: true, answer };
  } catch (error) {
    const failure = serverFailureText(error);
    // The failure is shown whether or not the row takes its mark.
    await markDeviceActionFailed(action.clientTransactionId, failure).catch(() => {});
    return { ok: false, failure };
  }
}

export interface ReturnAttempt {
  credentials: ApiCredentials;
  clientTransactionId: string;
  sale: ReturnableSale;
  selected: readonly SelectedLine[];
  refundMethod: string;
  refundAmount: number;
  cashier: string;
  approvedBy: string;
  reason: string;
}

export function submitReturn(attempt: ReturnAttempt): Promise<AttemptResult<ReturnResponse>> {
  const lines = returnLines(attempt.selected);
  const refundPayments = [{ mode_of_payment: attempt.refundMethod, amount: attempt.refundAmount }];
  const payload: ReturnAuditPayload = {
    original_invoice: attempt.sale.sales_invoice,
    lines,
    refund_payments: refundPayments,
    approved_by: attempt.approvedBy,
  };
  const posting = postingDateTime();
  return attemptWithAudit({ clientTransactionId: attempt.clientTransactionId, action: "process_return", payload }, () =>
    processReturn(attempt.credentials, {
      client_transaction_id: attempt.clientTransactionId,
      original_invoice: attempt.sale.sales_invoice,
      posting_date: posting.posting_date,
      posting_time: posting.posting_time,
      cashier: attempt.cashier,
      lines,
      refund_payments: refundPayments,
      approved_by: attempt.approvedBy,
      reason: attempt.reason.trim(),
    }),
  );
}

export interface CorrectionAttempt {
  credentials: ApiCredentials;
  clientTransactionId: string;
  sale: ReturnableSale;
  intent: CorrectionIntent;
  cashier: string;
  approvedBy: string;
}

export function submitCorrection(attempt: CorrectionAttempt): Promise<AttemptResult<CorrectionResponse>> {
  const { intent, sale, clientTransactionId: id } = attempt;
  const payload: CorrectionAuditPayload = {
    intent: storedIntent(intent),
    original_invoice: sale.sales_invoice,
    approved_by: attempt.approvedBy,
  };
  const common = {
    client_transaction_id: id,
    original_invoice: sale.sales_invoice,
    cashier: attempt.cashier,
    approved_by: attempt.approvedBy,
  };
  if (intent.kind === "void") {
    return attemptWithAudit({ clientTransactionId: id, action: "void_sale", payload }, () =>
      voidSale(attempt.credentials, { ...common, reason: intent.reason }),
    );
  }
  return attemptWithAudit({ clientTransactionId: id, action: "correct_payment_method", payload }, () =>
    correctPaymentMethod(attempt.credentials, {
      ...common,
      wrong_mode_of_payment: intent.wrongMode,
      correct_mode_of_payment: intent.correctMode,
      amount: intent.amount,
      reason: intent.reason,
    }),
  );
}
