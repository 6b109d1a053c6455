// Returns and corrections: find an earlier sale on the server by its invoice
// number, then, with a manager's approval, return some of its items with a
// refund, void it, or correct the payment method booked for part of it.
import { useRef, useState, type ReactNode } from "react";
import {
  findReturnableSale,
  type CorrectionResponse,
  type ReturnableSale,
  type ReturnResponse,
} from "@/api";
import { ManagerApprovalPanel, serverFailureText, type LocalCashier } from "@/access";
import type { PaymentMethod } from "@/data";
import { Button, CentredArea, CentredCard, formatMoney, Input, Label } from "@/kit";
import type { ReturnsRouteProps } from "@/till/routing";
import {
  clampReturnQty,
  correctionKey,
  intentDescriptions,
  leadingNumber,
  refundTotal,
  selectedLines,
  type Intent,
  type ReturnQuantities,
} from "./amounts";
import { ProblemAlert } from "./ProblemAlert";
import { submitCorrection, submitReturn } from "./submit";

export type ReturnsCorrectionsProps = ReturnsRouteProps;

export const SELECT_A_LINE_TEXT = "Select at least one item to return.";

type View =
  | { kind: "search" }
  | { kind: "select"; sale: ReturnableSale }
  | { kind: "void-form"; sale: ReturnableSale }
  | { kind: "payment-fix-form"; sale: ReturnableSale }
  | { kind: "manager-pin"; sale: ReturnableSale; intent: Intent }
  | { kind: "refund"; sale: ReturnableSale; approver: LocalCashier; clientTransactionId: string }
  | { kind: "submitting" }
  | { kind: "result"; outcome: { kind: "return"; answer: ReturnResponse } | { kind: "correction"; answer: CorrectionResponse } };

interface PaymentFixFields {
  recordedAs: string | null;
  paidBy: string | null;
  amountText: string;
  reason: string;
}

function initialRefundMethod(methods: readonly PaymentMethod[]): string | null {
  return (methods.find((method) => method.default) ?? methods[0])?.mode_of_payment ?? null;
}

function paymentLimit(sale: ReturnableSale, recordedAs: string | null): number {
  return sale.payments.find((payment) => payment.mode_of_payment === recordedAs)?.amount ?? 0;
}

function newClientTransactionId(): string {
  return crypto.randomUUID();
}

function BackButton({ onClick, children = "Back" }: { onClick: () => void; children?: ReactNode }) {
  return (
    <Button type="button" variant="ghost" className="self-start" onClick={onClick}>
      {children}
    </Button>
  );
}

export function ReturnsCorrections({
  credentials,
  cashier,
  currency,
  paymentMethods,
  taxTemplate,
  onClose,
}: ReturnsCorrectionsProps) {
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

  const money = (amount: number) => formatMoney(amount, currency);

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

  async function submitIntent(sale: ReturnableSale, intent: Intent & { kind: "void" | "payment-fix" }, approver: LocalCashier) {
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
    const first = sale.payments[0];
    setFix({
      recordedAs: first?.mode_of_payment ?? null,
      paidBy: null,
      amountText: first ? String(first.amount) : "",
      reason: "",
    });
    setView({ kind: "payment-fix-form", sale });
  }

  switch (view.kind) {
    case "search":
      return (
        <CentredCard
          title="Returns & Corrections"
          description="Enter the invoice number from the receipt to start a return, void a sale, or fix a wrong payment method."
        >
          <Input
            autoFocus
            aria-label="Invoice number"
            placeholder="Invoice number"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                void lookUp();
              }
            }}
          />
          <ProblemAlert text={message} />
          <Button
            type="button"
            className="self-start"
            disabled={lookingUp || query.trim() === ""}
            onClick={() => void lookUp()}
          >
            {lookingUp ? "Looking up..." : "Find sale"}
          </Button>
          <BackButton onClick={onClose}>Back to till</BackButton>
        </CentredCard>
      );

    case "select": {
      const { sale } = view;
      const estimated = refundTotal(sale, selectedLines(sale, quantities), taxTemplate);
      return (
        <CentredCard
          className="max-w-lg"
          title={sale.sales_invoice}
          description={`${sale.posting_date} · ${money(sale.grand_total)} total`}
        >
          <div className="flex flex-col divide-y">
            {sale.lines.map((line, index) => {
              const qty = quantities[line.item_code] ?? 0;
              return (
                <div key={`${line.item_code}-${index}`} className="flex items-center gap-3 py-2">
                  <div className="min-w-0 flex-1">
                    <div className="truncate">{line.item_name}</div>
                    <div className="text-xs text-muted-foreground">
                      {`Sold ${line.qty} × ${money(line.rate)}`}
                      {line.already_returned_qty > 0 && ` · ${line.already_returned_qty} already returned`}
                    </div>
                  </div>
                  {line.returnable_qty > 0 ? (
                    <Input
                      type="number"
                      min={0}
                      max={line.returnable_qty}
                      placeholder="0"
                      aria-label={`Return quantity of ${line.item_name}`}
                      className="w-20 text-center"
                      value={qty > 0 ? String(qty) : ""}
                      onChange={(event) => {
                        const stored = clampReturnQty(event.target.value, line.returnable_qty);
                        setQuantities((current) => ({ ...current, [line.item_code]: stored }));
                      }}
                    />
                  ) : (
                    <span className="text-sm text-muted-foreground">Fully returned</span>
                  )}
                </div>
              );
            })}
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="return-reason">Reason (optional)</Label>
            <Input
              id="return-reason"
              placeholder="e.g. wrong size, defective, changed mind"
              value={returnReason}
              onChange={(event) => setReturnReason(event.target.value)}
            />
          </div>
          <div className="flex items-center justify-between font-bold">
            <span>Estimated refund</span>
            <span data-testid="estimated-refund">{money(estimated)}</span>
          </div>
          <ProblemAlert text={message} />
          <ProblemAlert text={failure} />
          <Button
            type="button"
            className="self-start"
            onClick={() => {
              if (selectedLines(sale, quantities).length === 0) {
                setMessage(SELECT_A_LINE_TEXT);
                return;
              }
              setMessage(null);
              setView({ kind: "manager-pin", sale, intent: { kind: "return" } });
            }}
          >
            Process return
          </Button>
          <div className="flex gap-2 border-t pt-4">
            <Button
              type="button"
              variant="outline"
              className="flex-1"
              onClick={() => {
                setVoidReason("");
                setView({ kind: "void-form", sale });
              }}
            >
              Void this sale
            </Button>
            <Button type="button" variant="outline" className="flex-1" onClick={() => enterPaymentFix(sale)}>
              Fix payment method
            </Button>
          </div>
          <BackButton onClick={() => setView({ kind: "search" })} />
        </CentredCard>
      );
    }

    case "void-form": {
      const { sale } = view;
      const reason = voidReason.trim();
      return (
        <CentredCard
          title={`Void ${sale.sales_invoice}`}
          description="Cancels the entire sale and reverses its stock/accounting impact. The sale stays on record as cancelled - it's never deleted. This cannot be undone."
        >
          <div className="flex flex-col gap-2">
            <Label htmlFor="void-reason">Reason</Label>
            <Input
              id="void-reason"
              autoFocus
              placeholder="e.g. rung up by mistake, duplicate sale"
              value={voidReason}
              onChange={(event) => setVoidReason(event.target.value)}
            />
          </div>
          <Button
            type="button"
            variant="destructive"
            className="self-start"
            disabled={reason === ""}
            onClick={() => setView({ kind: "manager-pin", sale, intent: { kind: "void", reason } })}
          >
            Continue to manager approval
          </Button>
          <BackButton onClick={() => setView({ kind: "select", sale })} />
        </CentredCard>
      );
    }

    case "payment-fix-form": {
      const { sale } = view;
      const amount = leadingNumber(fix.amountText);
      const limit = paymentLimit(sale, fix.recordedAs);
      const ready = fix.recordedAs !== null && fix.paidBy !== null && amount > 0 && amount <= limit;
      return (
        <CentredCard
          title="Fix payment method"
          description="The original sale isn't changed - this books a correction moving the amount to the right account."
        >
          <div className="flex flex-col gap-2">
            <Label>Recorded as</Label>
            <div className="flex flex-wrap gap-2">
              {sale.payments.map((payment, index) => (
                <Button
                  key={`${payment.mode_of_payment}-${index}`}
                  type="button"
                  size="sm"
                  variant={payment.mode_of_payment === fix.recordedAs ? "default" : "outline"}
                  onClick={() =>
                    setFix((current) => ({
                      ...current,
                      recordedAs: payment.mode_of_payment,
                      paidBy: current.paidBy === payment.mode_of_payment ? null : current.paidBy,
                      amountText: String(payment.amount),
                    }))
                  }
                >
                  {`${payment.mode_of_payment} (${money(payment.amount)})`}
                </Button>
              ))}
            </div>
          </div>
          <div className="flex flex-col gap-2">
            <Label>Actually paid by</Label>
            <div className="flex flex-wrap gap-2">
              {paymentMethods
                .filter((method) => method.mode_of_payment !== fix.recordedAs)
                .map((method) => (
                  <Button
                    key={method.mode_of_payment}
                    type="button"
                    size="sm"
                    variant={method.mode_of_payment === fix.paidBy ? "default" : "outline"}
                    onClick={() => setFix((current) => ({ ...current, paidBy: method.mode_of_payment }))}
                  >
                    {method.mode_of_payment}
                  </Button>
                ))}
            </div>
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="fix-amount">Amount</Label>
            <Input
              id="fix-amount"
              type="number"
              min={0}
              max={limit}
              value={fix.amountText}
              onChange={(event) => setFix((current) => ({ ...current, amountText: event.target.value }))}
            />
          </div>
          <div className="flex flex-col gap-2">
            <Label htmlFor="fix-reason">Reason (optional)</Label>
            <Input
              id="fix-reason"
              placeholder="e.g. customer actually paid by card"
              value={fix.reason}
              onChange={(event) => setFix((current) => ({ ...current, reason: event.target.value }))}
            />
          </div>
          <Button
            type="button"
            className="self-start"
            disabled={!ready}
            onClick={() =>
              setView({
                kind: "manager-pin",
                sale,
                intent: {
                  kind: "payment-fix",
                  wrongMode: fix.recordedAs ?? "",
                  correctMode: fix.paidBy ?? "",
                  amount,
                  reason: fix.reason.trim(),
                },
              })
            }
          >
            Continue to manager approval
          </Button>
          <BackButton onClick={() => setView({ kind: "select", sale })} />
        </CentredCard>
      );
    }

    case "manager-pin": {
      const { sale, intent } = view;
      const back: View =
        intent.kind === "return"
          ? { kind: "select", sale }
          : intent.kind === "void"
            ? { kind: "void-form", sale }
            : { kind: "payment-fix-form", sale };
      return (
        <CentredArea>
          <ManagerApprovalPanel
            title="Manager approval needed"
            description={intentDescriptions[intent.kind]}
            credentials={credentials}
            onApproved={(approver) => approved(sale, intent, approver)}
            onCancel={() => setView(back)}
          />
        </CentredArea>
      );
    }

    case "refund": {
      const { sale, approver, clientTransactionId } = view;
      const total = refundTotal(sale, selectedLines(sale, quantities), taxTemplate);
      return (
        <CentredCard title="Refund method" description={`Approved by ${approver.displayName} · ${money(total)}`}>
          <div className="flex flex-wrap gap-2">
            {paymentMethods.map((method) => (
              <Button
                key={method.mode_of_payment}
                type="button"
                variant={method.mode_of_payment === refundMethod ? "default" : "outline"}
                onClick={() => setRefundMethod(method.mode_of_payment)}
              >
                {method.mode_of_payment}
              </Button>
            ))}
          </div>
          <p className="text-xs text-muted-foreground">The refund doesn't have to match how the customer originally paid.</p>
          <ProblemAlert text={failure} />
          <Button
            type="button"
            className="self-start"
            disabled={refundMethod === null}
            onClick={() => void completeReturn(sale, approver, clientTransactionId)}
          >
            Complete return
          </Button>
          <BackButton onClick={() => setView({ kind: "select", sale })} />
        </CentredCard>
      );
    }

    case "submitting":
      return (
        <CentredArea>
          <p className="text-sm text-muted-foreground">Processing...</p>
        </CentredArea>
      );

    case "result": {
      const { outcome } = view;
      if (outcome.kind === "return") {
        const { answer } = outcome;
        return (
          <CentredCard title="Return complete" description={answer.sales_invoice}>
            <div className="flex items-center justify-between font-bold">
              <span>Refunded</span>
              <span>{money(Math.abs(answer.grand_total))}</span>
            </div>
            <p className="text-xs text-muted-foreground">{`Against ${answer.return_against}`}</p>
            <Button type="button" className="self-start" onClick={onClose}>
              Back to till
            </Button>
          </CentredCard>
        );
      }
      const { answer } = outcome;
      return (
        <CentredCard
          title={answer.correction_type === "Void Sale" ? "Sale voided" : "Payment method corrected"}
          description={answer.correction}
        >
          <p>{`Against ${answer.original_invoice}`}</p>
          {answer.journal_entry && (
            <p className="text-xs text-muted-foreground">{`Journal entry ${answer.journal_entry}`}</p>
          )}
          <Button type="button" className="self-start" onClick={onClose}>
            Back to till
          </Button>
        </CentredCard>
      );
    }
  }
}
