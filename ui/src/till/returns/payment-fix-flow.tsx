// The payment-method fix: which payment was booked wrong, what it really was,
// how much moves, then on to the manager's approval.
import type { FormEvent } from "react";
import type { ReturnableSale, SalePayment } from "@/api";
import type { PaymentMethod } from "@/data";
import { Button, CentredCard, Label, LabelledInput } from "@/kit";
import { keptPayments, leadingNumber, type PaymentFixIntent } from "./amounts";
import { BackButton } from "./back-button";

export interface PaymentFixFields {
  recordedAs: string | null;
  paidBy: string | null;
  amountText: string;
  reason: string;
}

/** The form as it opens: all the sale kept on its first payment. */
export function initialPaymentFix(sale: ReturnableSale): PaymentFixFields {
  const first = keptPayments(sale)[0];
  return {
    recordedAs: first?.mode_of_payment ?? null,
    paidBy: null,
    amountText: first ? String(first.amount) : "",
    reason: "",
  };
}

/** The most a correction may move off a payment: what the sale kept on it. */
function paymentLimit(kept: readonly SalePayment[], recordedAs: string | null): number {
  return kept.find((payment) => payment.mode_of_payment === recordedAs)?.amount ?? 0;
}

/** Why the form can't go on to the approval yet, or null when it can. */
export function paymentFixProblem(
  fix: PaymentFixFields,
  limit: number,
  money: (amount: number) => string,
): string | null {
  if (fix.recordedAs === null) return "This sale has no payment to correct.";
  if (fix.paidBy === null) return "Choose how the customer actually paid.";
  const amount = leadingNumber(fix.amountText);
  if (!(amount > 0)) return "Enter the amount to move.";
  if (amount > limit) {
    return `At most ${money(limit)} can move: what the sale kept on ${fix.recordedAs}, after any change given.`;
  }
  return null;
}

export interface PaymentFixFormProps {
  sale: ReturnableSale;
  paymentMethods: PaymentMethod[];
  fix: PaymentFixFields;
  setFix: (change: (current: PaymentFixFields) => PaymentFixFields) => void;
  money: (amount: number) => string;
  onContinue: (intent: PaymentFixIntent) => void;
  onBack: () => void;
}

export function PaymentFixForm({ sale, paymentMethods, fix, setFix, money, onContinue, onBack }: PaymentFixFormProps) {
  const kept = keptPayments(sale);
  const amount = leadingNumber(fix.amountText);
  const limit = paymentLimit(kept, fix.recordedAs);
  const problem = paymentFixProblem(fix, limit, money);
  const change = (fields: Partial<PaymentFixFields>) => setFix((current) => ({ ...current, ...fields }));
  function submit(event: FormEvent) {
    event.preventDefault();
    if (problem !== null || fix.recordedAs === null || fix.paidBy === null) return;
    onContinue({
      kind: "payment-fix",
      wrongMode: fix.recordedAs,
      correctMode: fix.paidBy,
      amount,
      reason: fix.reason.trim(),
    });
  }
  return (
    <CentredCard
      title="Fix payment method"
      description="The original sale isn't changed - this books a correction moving the amount to the right account."
    >
      {/* A form, so Enter in the amount or the reason presses the button. */}
      <form noValidate className="flex flex-col gap-4" onSubmit={submit}>
        <div className="flex flex-col gap-2">
          <Label>Recorded as</Label>
          <div className="flex flex-wrap gap-2">
            {kept.map((payment, index) => (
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
                  onClick={() => change({ paidBy: method.mode_of_payment })}
                >
                  {method.mode_of_payment}
                </Button>
              ))}
          </div>
        </div>
        <LabelledInput
          id="fix-amount"
          label="Amount"
          type="number"
          min={0}
          max={limit}
          value={fix.amountText}
          onTextChange={(amountText) => change({ amountText })}
        />
        <LabelledInput
          id="fix-reason"
          label="Reason (optional)"
          placeholder="e.g. customer actually paid by card"
          value={fix.reason}
          onTextChange={(reason) => change({ reason })}
        />
        <Button
          type="submit"
          className="self-start"
          disabled={problem !== null}
          aria-describedby={problem !== null ? "fix-problem" : undefined}
        >
          Continue to manager approval
        </Button>
        {problem !== null && (
          <p id="fix-problem" className="text-sm text-muted-foreground">
            {problem}
          </p>
        )}
        <BackButton onClick={onBack} />
      </form>
    </CentredCard>
  );
}
