// Cashier sign-in: the list of this till's cashiers, PIN entry, and adding a
// cashier or resetting a PIN with a code from the manager app.
import { useEffect, useRef, useState } from "react";
import { Button, CentredCard, useEscapeKey } from "@/kit";
import { CodeForm, NewPinForm, newPinProblem, PIN_SAVE_FAILED_TEXT, PIN_TOO_LONG_TEXT } from "./access-card";
import { CashierList, PinEntry } from "./cashier-login-views";
import { listLocalCashiers, setCashierPin, type LocalCashier } from "./cashiers";
import type { DeviceCredentials } from "./credentials";
import { useCodeRedemption } from "./use-code-redemption";
import { usePinSignIn } from "./use-pin-sign-in";

export { INCORRECT_PIN_TEXT } from "./use-pin-sign-in";

export interface CashierLoginProps {
  credentials: DeviceCredentials;
  onLoggedIn: (cashier: LocalCashier) => void;
}

type View =
  | { name: "list" }
  | { name: "pin-entry"; cashier: LocalCashier }
  | { name: "forgot-code"; cashier: LocalCashier }
  | { name: "add-setup-code" }
  | { name: "add-set-pin"; cashier: LocalCashier };

export function CashierLogin({ credentials, onLoggedIn }: CashierLoginProps) {
  const [view, setView] = useState<View>({ name: "list" });
  const [cashiers, setCashiers] = useState<LocalCashier[]>([]);
  const [newPin, setNewPin] = useState("");
  const [confirmPin, setConfirmPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(0);

  function reloadCashiers() {
    listLocalCashiers().then(setCashiers, () => setCashiers([]));
  }

  useEffect(reloadCashiers, []);

  function startWork() {
    running.current += 1;
    setBusy(true);
    setError(null);
  }

  function endWork() {
    running.current -= 1;
    if (running.current === 0) setBusy(false);
  }

  const { pin, changePin, typePin, confirmPinEntry } = usePinSignIn({ onLoggedIn, setError, startWork, endWork });
  const { setupCode, setSetupCode, resetCode, setResetCode, clearCodes, redeemCode } = useCodeRedemption({
    credentials,
    setError,
    startWork,
    endWork,
    onRedeemed: (cashier) => setView({ name: "add-set-pin", cashier }),
  });

  function backToList() {
    changePin("");
    clearCodes();
    setNewPin("");
    setConfirmPin("");
    setError(null);
    setView({ name: "list" });
  }

  async function saveNewPin(cashier: LocalCashier) {
    const problem = newPinProblem(newPin, confirmPin);
    if (problem) {
      setError(problem);
      return;
    }
    startWork();
    try {
      await setCashierPin({ ...cashier, posProfile: credentials.posProfile, pin: newPin });
      reloadCashiers();
      onLoggedIn(cashier);
    } catch {
      // The view stays for another try.
      setError(PIN_SAVE_FAILED_TEXT);
    } finally {
      endWork();
    }
  }

  // Escape does what "Back" does, in every view but the list. Leaving the
  // new PIN unsaved keeps the cashier's old PIN, or adds no one.
  useEscapeKey(backToList, view.name !== "list" && !busy);
  const tooLong = () => setError(PIN_TOO_LONG_TEXT);

  const backButton = (
    <Button type="button" variant="ghost" disabled={busy} onClick={backToList}>
      Back
    </Button>
  );

  switch (view.name) {
    case "list":
      return (
        <CashierList
          cashiers={cashiers}
          onChoose={(cashier) => setView({ name: "pin-entry", cashier })}
          onAdd={() => setView({ name: "add-setup-code" })}
        />
      );
    case "pin-entry": {
      const { cashier } = view;
      const onForgot = () => {
        changePin("");
        setError(null);
        setView({ name: "forgot-code", cashier });
      };
      return (
        <PinEntry
          {...{ cashier, pin, error, busy, onForgot, backButton }}
          onType={(next) => typePin(cashier, next)}
          onTooLong={tooLong}
          onConfirm={(event) => confirmPinEntry(event, cashier)}
        />
      );
    }
    case "forgot-code": {
      const { cashier } = view;
      return (
        <CentredCard
          title={`Reset PIN for ${cashier.displayName}`}
          description="Ask your manager for a reset code from the manager app, then enter it here."
        >
          <CodeForm
            label="Reset code"
            inputId="reset-code"
            value={resetCode}
            onChange={setResetCode}
            onSubmit={() => void redeemCode("reset", cashier)}
            busy={busy}
            error={error}
          >
            {backButton}
          </CodeForm>
        </CentredCard>
      );
    }
    case "add-setup-code":
      return (
        <CentredCard title="Add cashier" description="Enter the setup code your admin gave this cashier.">
          <CodeForm
            label="Setup code"
            inputId="setup-code"
            value={setupCode}
            onChange={setSetupCode}
            onSubmit={() => void redeemCode("setup", null)}
            busy={busy}
            error={error}
          >
            {backButton}
          </CodeForm>
        </CentredCard>
      );
    case "add-set-pin": {
      const { cashier } = view;
      return (
        <CentredCard title={`Set a PIN for ${cashier.displayName}`} description="This PIN only works on this till.">
          <NewPinForm
            newPin={newPin}
            onNewPinChange={setNewPin}
            confirmPin={confirmPin}
            onConfirmPinChange={setConfirmPin}
            onTooLong={tooLong}
            error={error}
            busy={busy}
            saveLabel="Save PIN"
            onSave={() => void saveNewPin(cashier)}
          />
          {backButton}
        </CentredCard>
      );
    }
  }
}
