// The payment-method fix: which payment was booked wrong, what it really was,
// how much moves, then on to the manager's approval.
import type { ReturnableSale } from "@/api";
import type { PaymentMethod } from "@/data";
import { Alert, AlertDescription, Button, CentredCard, Label, LabelledInput, readMoney } from "@/kit";
import type { PaymentFixIntent } from "./amounts";
import { BackButton } from "./back-button";

export interface PaymentFixFields {
  recordedAs: string | null;
  paidBy: string | null;
  amountText: string;
  reason: string;
}

/** The form as it opens: the sale's first payment, in full. */
export function initialPaymentFix(sale: ReturnableSale): PaymentFixFields {
  const first = sale.payments[0];
  return {
    recordedAs: first?.mode_of_payment ?? null,
    paidBy: null,
    amountText: first ? String(first.amount) : "",
    reason: "",
  };
}

function paymentLimit(sale: ReturnableSale, recordedAs: string | null): number {
  return sale.payments.find((payment) => payment.mode_of_payment === recordedAs)?.amount ?? 0;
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
  const read = readMoney(fix.amountText);
  const amount = read.ok ? (read.value ?? 0) : 0;
  const limit = paymentLimit(sale, fix.recordedAs);
  const ready = fix.recordedAs !== null && fix.paidBy !== null && amount > 0 && amount <= limit;
  const change = (fields: Partial<PaymentFixFields>) => setFix((current) => ({ ...current, ...fields }));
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
        inputMode="decimal"
        value={fix.amountText}
        onTextChange={(amountText) => change({ amountText })}
      />
      {!read.ok && (
        <Alert variant="destructive">
          <AlertDescription>{read.error}</AlertDescription>
        </Alert>
      )}
      <LabelledInput
        id="fix-reason"
        label="Reason (optional)"
        placeholder="e.g. customer actually paid by card"
        value={fix.reason}
        onTextChange={(reason) => change({ reason })}
      />
      <Button
        type="button"
        className="self-start"
        disabled={!ready}
        onClick={() =>
          onContinue({
            kind: "payment-fix",
            wrongMode: fix.recordedAs ?? "",
            correctMode: fix.paidBy ?? "",
            amount,
            reason: fix.reason.trim(),
          })
        }
      >
        Continue to manager approval
      </Button>
      <BackButton onClick={onBack} />
    </CentredCard>
  );
}
