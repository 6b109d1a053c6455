// Opening the till with its float.
import { useState } from "react";
import { openLocalShift, storageFailureText, type LocalShift } from "@/data";
import { Button, readMoney } from "@/kit";
import type { DeviceCredentials, LocalCashier } from "@/access";
import { CheckoutCard } from "../checkout/layout";
import { useSingleFlight } from "../checkout/single-flight";
import { CashField, ShiftError, ShiftForm } from "./shift-form";
import { startSyncPass } from "./start-sync-pass";

export interface OpenTillScreenProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  onLogOut: () => void;
  onOpened: (shift: LocalShift) => void;
}

/** Counts the float into the drawer and opens the till's shift. */
export function OpenTillScreen({ credentials, cashier, onOpened, onLogOut }: OpenTillScreenProps) {
  const [floatText, setFloatText] = useState("0");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const flight = useSingleFlight();

  const open = () =>
    flight(async () => {
      // An emptied field opens with no float; a text that is not an amount opens nothing.
      const read = readMoney(floatText);
      if (!read.ok) {
        setError(read.error);
        return;
      }
      const openingFloat = read.value ?? 0;
      setBusy(true);
      setError(null);
      try {
        const shift = await openLocalShift({
          cashierRecordName: cashier.cashierRecordName,
          cashierDisplayName: cashier.displayName,
          openingFloat,
        });
        onOpened(shift);
        startSyncPass(credentials);
        // Busy stays on: the till replaces this screen now that a shift is open.
      } catch (failure) {
        setError(`Couldn't open the till: ${storageFailureText(failure)}`);
        setBusy(false);
      }
    });

  return (
    <CheckoutCard
      title="Open the till"
      description={`Count the starting cash in the drawer, ${cashier.displayName}, before ringing up any sales.`}
    >
      <ShiftForm busy={busy} onSubmit={() => void open()}>
        <CashField label="Opening cash float" value={floatText} onChange={setFloatText} />
        <ShiftError text={error} />
        <Button type="submit" disabled={busy}>
          {busy ? "Opening..." : "Open till"}
        </Button>
      </ShiftForm>
      <Button type="button" variant="ghost" size="sm" disabled={busy} onClick={onLogOut}>
        Log out instead
      </Button>
    </CheckoutCard>
  );
}
