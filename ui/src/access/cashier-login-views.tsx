// The sign-in's first two steps: the list of this till's cashiers, and the
// chosen cashier's PIN entry.
import type { FormEvent, ReactNode } from "react";
import { Button, CentredCard } from "@/kit";
import { ErrorAlert } from "./access-card";
import type { LocalCashier } from "./cashiers";
import { PinInput } from "./pin-input";
import { PinKeypad } from "./pin-keypad";

export function CashierList({
  cashiers,
  onChoose,
  onAdd,
}: {
  cashiers: LocalCashier[];
  onChoose: (cashier: LocalCashier) => void;
  onAdd: () => void;
}) {
  return (
    <CentredCard title="Who's working?" description="Select your name to enter your PIN.">
      <div className="flex flex-col gap-2">
        {/* The first name, or "+ Add cashier" on a till without any, has the
            focus: Enter or Space chooses it, Tab goes on to the next. */}
        {cashiers.map((cashier, index) => (
          <Button
            key={cashier.cashierRecordName}
            autoFocus={index === 0}
            variant="outline"
            className="justify-start"
            onClick={() => onChoose(cashier)}
          >
            {cashier.displayName}
          </Button>
        ))}
      </div>
      <Button variant="secondary" autoFocus={cashiers.length === 0} onClick={onAdd}>
        + Add cashier
      </Button>
    </CentredCard>
  );
}

export interface PinEntryProps {
  cashier: LocalCashier;
  pin: string;
  error: string | null;
  busy: boolean;
  onType: (next: string) => void;
  onTooLong: () => void;
  onConfirm: (event: FormEvent) => void;
  onForgot: () => void;
  backButton: ReactNode;
}

export function PinEntry({
  cashier,
  pin,
  error,
  busy,
  onType,
  onTooLong,
  onConfirm,
  onForgot,
  backButton,
}: PinEntryProps) {
  return (
    <CentredCard title={cashier.displayName} description="Enter your PIN.">
      <form className="flex flex-col gap-4" onSubmit={onConfirm}>
        <PinInput
          aria-label="PIN"
          autoFocus
          className="h-12 text-center text-2xl tracking-[0.5em] md:text-2xl"
          value={pin}
          onChange={onType}
          onTooLong={onTooLong}
        />
        <ErrorAlert text={error} />
        <PinKeypad value={pin} onChange={onType} />
        <Button type="submit">Sign in</Button>
      </form>
      <div className="flex items-center justify-between">
        <Button variant="link" size="sm" disabled={busy} onClick={onForgot}>
          Forgot PIN?
        </Button>
        {backButton}
      </div>
    </CentredCard>
  );
}
