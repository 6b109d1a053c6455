// The checkout step where the cashier takes the payment.
import { useId } from "react";
import type { PaymentMethod } from "@/api";
import { Alert, AlertDescription, Button, DecimalKeypad, formatMoney, Input, Label, sanitizeDecimalInput } from "@/kit";
import type { CheckoutAmounts } from "./amounts";
import { AmountRow, CheckoutCard } from "./layout";

export interface PaymentViewProps {
  currency: string | null;
  amounts: CheckoutAmounts;
  paymentMethods: readonly PaymentMethod[];
  paymentMethod: string | null;
  receivedText: string;
  onAccount: boolean;
  phone: string;
  confirmAllowed: boolean;
  onChoose: (method: string) => void;
  onReceivedChange: (text: string) => void;
  onToggleAccount: () => void;
  onConfirm: () => void;
  onBack: () => void;
}

export function PaymentView(props: PaymentViewProps) {
  const { currency, amounts, onAccount, receivedText, onReceivedChange } = props;
  const fieldId = useId();
  const hasPhone = props.phone.trim() !== "";
  return (
    <CheckoutCard title="Payment" description={`Total due: ${formatMoney(amounts.total, currency)}`}>
      <div className="flex flex-wrap gap-2">
        {props.paymentMethods.map((method, index) => (
          <Button
            key={`${method.mode_of_payment}-${index}`}
            type="button"
            variant={method.mode_of_payment === props.paymentMethod ? "default" : "outline"}
            onClick={() => props.onChoose(method.mode_of_payment)}
          >
            {method.mode_of_payment}
          </Button>
        ))}
      </div>
      <Label htmlFor={fieldId}>{onAccount ? "Amount received now (optional)" : "Amount received"}</Label>
      <Input
        id={fieldId}
        autoFocus
        inputMode="decimal"
        className="h-12 text-center text-2xl md:text-2xl"
        placeholder="0.00"
        value={receivedText}
        onChange={(event) => onReceivedChange(sanitizeDecimalInput(event.target.value))}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            if (props.confirmAllowed) props.onConfirm();
          }
        }}
      />
      {amounts.receivedError !== null && (
        <Alert variant="destructive">
          <AlertDescription>{amounts.receivedError}</AlertDescription>
        </Alert>
      )}
      <div className="w-full">
        <DecimalKeypad value={receivedText} onChange={onReceivedChange} />
      </div>
      <Button type="button" variant="outline" onClick={() => onReceivedChange(formatMoney(amounts.due))}>
        Exact amount
      </Button>
      <AmountRow className="border-t pt-2">
        <div className="flex flex-col">
          <span>Bill to account</span>
          <span className="text-xs text-muted-foreground">
            {hasPhone
              ? "Any shortfall goes on the customer's account, to collect later."
              : "Add a customer (with phone) on the previous screen first."}
          </span>
        </div>
        <Button
          type="button"
          size="sm"
          variant={onAccount ? "default" : "outline"}
          aria-pressed={onAccount}
          disabled={!hasPhone}
          onClick={props.onToggleAccount}
        >
          {onAccount ? "On" : "Off"}
        </Button>
      </AmountRow>
      {onAccount ? (
        amounts.balanceDue > 0 && (
          <AmountRow>
            <span>Balance to account</span>
            <span className="font-bold">{formatMoney(amounts.balanceDue, currency)}</span>
          </AmountRow>
        )
      ) : (
        <>
          <AmountRow>
            <span>Change due</span>
            <span className={amounts.change < 0 ? "text-destructive" : undefined}>
              {formatMoney(amounts.change > 0 ? amounts.change : 0, currency)}
            </span>
          </AmountRow>
          {amounts.change < 0 && amounts.receivedError === null && (
            <Alert variant="destructive">
              <AlertDescription>Amount received is less than the total due.</AlertDescription>
            </Alert>
          )}
        </>
      )}
      <Button type="button" disabled={!props.confirmAllowed} onClick={props.onConfirm}>
        Confirm sale
      </Button>
      <Button type="button" variant="ghost" onClick={props.onBack}>
        Back
      </Button>
    </CheckoutCard>
  );
}
