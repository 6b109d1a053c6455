// Closing the till: counting the cash and storing the closing for the server.
import { useEffect, useId, useState } from "react";
import { closeLocalShift, listShiftExpenses, type LocalExpense, type LocalShift, storageFailureText } from "@/data";
import { Alert, AlertDescription, Button, formatMoney, Input, Label, readMoney, useEscapeKey } from "@/kit";
import type { DeviceCredentials, LocalCashier } from "@/access";
import { AmountRow, CheckoutCard } from "../checkout/layout";
import { useSingleFlight } from "../checkout/single-flight";
import { CashField, ShiftError, ShiftForm } from "./shift-form";
import { startSyncPass } from "./start-sync-pass";

export interface CloseTillScreenProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  shift: LocalShift;
  currency: string | null;
  onCancel: () => void;
  onClosed: () => void;
}

export const NOT_SYNCED_TEXT =
  "This shift hasn't synced to the server yet - the expected cash and any variance will be confirmed there once it does, not shown here.";

/** Reads the shift's expenses, whatever their sync status; a failed read shows none. */
function useShiftExpenses(shiftId: string): LocalExpense[] {
  // Kept with the shift they belong to: another shift shows none until its own are read.
  const [read, setRead] = useState<{ shiftId: string; expenses: LocalExpense[] } | null>(null);
  useEffect(() => {
    let current = true;
    listShiftExpenses(shiftId).then(
      (listed) => {
        if (current) setRead({ shiftId, expenses: listed });
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [shiftId]);
  return read?.shiftId === shiftId ? read.expenses : [];
}

/** Counts the cash out of the drawer and closes the till's open shift. */
export function CloseTillScreen({ credentials, cashier, shift, currency, onClosed, onCancel }: CloseTillScreenProps) {
  const [countedText, setCountedText] = useState("");
  const [note, setNote] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const expenses = useShiftExpenses(shift.id);
  const flight = useSingleFlight();
  const noteId = useId();
  const expensesTotal = expenses.reduce((sum, expense) => sum + expense.amount, 0);
  useEscapeKey(onCancel, !busy);

  const close = () =>
    flight(async () => {
      const read = readMoney(countedText);
      if (!read.ok) {
        setError(read.error);
        return;
      }
      if (read.value === null) return;
      const countedCash = read.value;
      setBusy(true);
      setError(null);
      try {
        await closeLocalShift(shift.id, {
          countedCash,
          closingNote: note === "" ? null : note,
          closedBy: cashier.cashierRecordName,
        });
        onClosed();
        startSyncPass(credentials);
      } catch (failure) {
        setError(`Couldn't close the till: ${storageFailureText(failure)}`);
        setBusy(false);
      }
    });

  return (
    <CheckoutCard
      title="Close the till"
      description={`Opened ${new Date(shift.openedAt).toLocaleString()} with ${formatMoney(shift.openingFloat, currency)} float.`}
    >
      {shift.openSyncStatus !== "synced" && (
        <Alert>
          <AlertDescription>{NOT_SYNCED_TEXT}</AlertDescription>
        </Alert>
      )}
      {expenses.length > 0 && (
        <AmountRow className="text-muted-foreground">
          <span>Expenses recorded this shift ({expenses.length})</span>
          <span>{formatMoney(expensesTotal, currency)}</span>
        </AmountRow>
      )}
      {/* Enter in either field closes the till, not while the count is empty. */}
      <ShiftForm busy={busy} onSubmit={() => void close()}>
        <CashField label="Counted cash in drawer" value={countedText} onChange={setCountedText} />
        <Label htmlFor={noteId}>Note (optional)</Label>
        <Input id={noteId} value={note} onChange={(event) => setNote(event.target.value)} />
        <ShiftError text={error} />
        <Button type="submit" disabled={busy || countedText === ""}>
          {busy ? "Closing..." : "Close till"}
        </Button>
      </ShiftForm>
      <Button type="button" variant="ghost" size="sm" disabled={busy} onClick={onCancel}>
        Back to till
      </Button>
    </CheckoutCard>
  );
}
