// The checkout step where an approved manager sets a discount.
import { useId } from "react";
import { Alert, AlertDescription, Button, DecimalKeypad, Input, Label, sanitizeDecimalInput } from "@/kit";
import type { LocalCashier } from "@/access";
import { CheckoutCard } from "./layout";

export interface DiscountViewProps {
  approver: LocalCashier;
  text: string;
  /** Why the percentage typed can't be applied, once "Apply discount" was pressed. */
  error: string | null;
  onTextChange: (text: string) => void;
  onApply: () => void;
  onCancel: () => void;
}

/** The percentage of an approved whole-sale discount. */
export function DiscountView({ approver, text, error, onTextChange, onApply, onCancel }: DiscountViewProps) {
  const fieldId = useId();
  return (
    <CheckoutCard title="Whole-sale discount" description={`Approved by ${approver.displayName}`}>
      <Label htmlFor={fieldId}>Discount percentage</Label>
      <Input
        id={fieldId}
        autoFocus
        inputMode="decimal"
        className="h-12 text-center text-2xl md:text-2xl"
        placeholder="0"
        value={text}
        onChange={(event) => onTextChange(sanitizeDecimalInput(event.target.value))}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            onApply();
          }
        }}
      />
      {error !== null && (
        <Alert variant="destructive">
          <AlertDescription>{error}</AlertDescription>
        </Alert>
      )}
      <div className="w-full">
        <DecimalKeypad value={text} onChange={onTextChange} />
      </div>
      <Button type="button" onClick={onApply}>
        Apply discount
      </Button>
      <Button type="button" variant="ghost" onClick={onCancel}>
        Cancel
      </Button>
    </CheckoutCard>
  );
}
