// The steps of a return or correction and what each one does: the sale's
// look-up, the return and correction submissions, the manager's approval.
import { useRef, useState } from "react";
import {
  findReturnableSale,
  serverFailureText,
  type CorrectionResponse,
  type ReturnableSale,
  type ReturnResponse,
} from "@/api";
import type { DeviceCredentials, LocalCashier } from "@/access";
import type { PaymentMethod, TaxTemplate } from "@/data";
import {
  correctionKey,
  refundTotal,
  selectedLines,
  type CorrectionIntent,
  type Intent,
  type ReturnQuantities,
} from "./amounts";
import { initialPaymentFix, type PaymentFixFields } from "./payment-fix-flow";
import { submitCorrection, submitReturn } from "./submit";

export type View =
  | { kind: "search" }
  | { kind: "select"; sale: ReturnableSale }
  | { kind: "void-form"; sale: ReturnableSale }
  | { kind: "payment-fix-form"; sale: ReturnableSale }
  | { kind: "manager-pin"; sale: ReturnableSale; intent: Intent }
  | { kind: "refund"; sale: ReturnableSale; approver: LocalCashier; clientTransactionId: string }
  | { kind: "submitting" }
  | {
      kind: "result";
      outcome: { kind: "return"; answer: ReturnResponse } | { kind: "correction"; answer: CorrectionResponse };
    };

function initialRefundMethod(methods: readonly PaymentMethod[]): string | null {
  return (methods.find((method) => method.default) ?? methods[0])?.mode_of_payment ?? null;
}

function newClientTransactionId(): string {
  return crypto.randomUUID();
}

/** What the returns screen is given. */
export interface ReturnsProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  currency: string | null;
  paymentMethods: PaymentMethod[];
  taxTemplate: TaxTemplate | null;
  onClose: () => void;
}

export function useReturnsFlow({ credentials, cashier, paymentMethods, taxTemplate }: ReturnsProps) {
  const [view, setView] = useState<View>({ kind: "search" });
  const [query, setQuery] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const [lookingUp, setLookingUp] = useState(false);
  const [quantities, setQuantities] = useState<ReturnQuantities>({});
  const [returnReason, setReturnReason] = useState("");
  const [voidReason, setVoidReason] = useState("");
  const [fix, setFix] = useState<PaymentFixFields>({ recordedAs: null, paidBy: null, amountText: "", reason: "" });
  const [refundMethod, setRefundMethod] = useState<string | null>(() => initialRefundMethod(paymentMethods));
  const [failure, setFailure] = useState<string | null>(null);
  // A correction tried again with the same sale and intent keeps its id, so
  // an answer lost on the way back can't book it twice.
  const correctionIds = useRef(new Map<string, string>());

  async function lookUp() {
    const trimmed = query.trim();
    if (trimmed === "" || lookingUp) return;
    setLookingUp(true);
    setMessage(null);
    try {
      const sale = await findReturnableSale(credentials, trimmed);
      if (!sale) throw new Error("The server's answer has no sale.");
      setQuantities({});
      setReturnReason("");
      setView({ kind: "select", sale });
    } catch (error) {
      setMessage(serverFailureText(error));
    } finally {
      setLookingUp(false);
    }
  }

  async function completeReturn(sale: ReturnableSale, approver: LocalCashier, clientTransactionId: string) {
    if (refundMethod === null) return;
    setView({ kind: "submitting" });
    setFailure(null);
    const selected = selectedLines(sale, quantities);
    const result = await submitReturn({
      credentials,
      clientTransactionId,
      sale,
      selected,
      refundMethod,
      refundAmount: refundTotal(sale, selected, taxTemplate),
      cashier: cashier.cashierRecordName,
      approvedBy: approver.cashierRecordName,
      reason: returnReason,
    });
    if (result.ok) {
      setView({ kind: "result", outcome: { kind: "return", answer: result.answer } });
    } else {
      setFailure(result.failure);
      setView({ kind: "refund", sale, approver, clientTransactionId });
    }
  }

  async function submitIntent(sale: ReturnableSale, intent: CorrectionIntent, approver: LocalCashier) {
    setView({ kind: "submitting" });
    setFailure(null);
    const key = correctionKey(sale.sales_invoice, intent);
    const clientTransactionId = correctionIds.current.get(key) ?? newClientTransactionId();
    correctionIds.current.set(key, clientTransactionId);
    const result = await submitCorrection({
      credentials,
      clientTransactionId,
      sale,
      intent,
      cashier: cashier.cashierRecordName,
      approvedBy: approver.cashierRecordName,
    });
    if (result.ok) {
      correctionIds.current.delete(key);
      setView({ kind: "result", outcome: { kind: "correction", answer: result.answer } });
    } else {
      setFailure(result.failure);
      setView({ kind: "select", sale });
    }
  }

  function approved(sale: ReturnableSale, intent: Intent, approver: LocalCashier) {
    if (intent.kind === "return") {
      setView({ kind: "refund", sale, approver, clientTransactionId: newClientTransactionId() });
    } else {
      void submitIntent(sale, intent, approver);
    }
  }

  function enterPaymentFix(sale: ReturnableSale) {
    setFix(initialPaymentFix(sale));
    setView({ kind: "payment-fix-form", sale });
  }

  return {
    view,
    setView,
    query,
    setQuery,
    message,
    setMessage,
    lookingUp,
    quantities,
    setQuantities,
    returnReason,
    setReturnReason,
    voidReason,
    setVoidReason,
    fix,
    setFix,
    refundMethod,
    setRefundMethod,
    failure,
    lookUp,
    completeReturn,
    approved,
    enterPaymentFix,
  };
}
