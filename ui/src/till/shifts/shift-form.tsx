// The form of the open-till and close-till screens and the cash count they ask for.
import { useId, type ReactNode } from "react";
import { Alert, AlertDescription, Input, Label } from "@/kit";

/**
 * Enter in a field does what the screen's main button does, except while it
 * runs; the screen checks the amounts itself, not the browser's number rules.
 */
export function ShiftForm({ busy, onSubmit, children }: { busy: boolean; onSubmit: () => void; children: ReactNode }) {
  return (
    <form
      noValidate
      className="flex w-full flex-col items-start gap-3"
      onSubmit={(event) => {
        event.preventDefault();
        if (!busy) onSubmit();
      }}
    >
      {children}
    </form>
  );
}

/** The counted cash under its label, with the focus when the screen shows. */
export function CashField({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (text: string) => void;
}) {
  const fieldId = useId();
  return (
    <>
      <Label htmlFor={fieldId}>{label}</Label>
      <Input
        id={fieldId}
        // Text, not a number field: a number field hands over "" for "1,500",
        // and the screen must see what was typed to refuse it.
        inputMode="decimal"
        autoFocus
        value={value}
        // Selected whole, so the count typed replaces what the field holds
        // (the float's "0") instead of being added to it ("05000").
        onFocus={(event) => event.currentTarget.select()}
        onChange={(event) => onChange(event.target.value)}
      />
    </>
  );
}

/** Why the shift could not be opened or closed, when it could not. */
export function ShiftError({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <Alert variant="destructive">
      <AlertDescription>{text}</AlertDescription>
    </Alert>
  );
}
