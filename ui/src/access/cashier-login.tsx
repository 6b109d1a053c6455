import { useEffect, useRef, useState } from "react";
import { provisionCashier, resetCashierPin, serverFailureText, type ResetPinResponse } from "@/api";
import { Button, CentredCard } from "@/kit";
import { CodeForm, NewPinForm, newPinProblem } from "./access-card";
import { CashierList, PinEntry } from "./cashier-login-views";
import { listLocalCashiers, MIN_PIN_LENGTH, setCashierPin, type LocalCashier } from "./cashiers";
import type { DeviceCredentials } from "./credentials";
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

/** The cashier a setup or reset code's answer names, with the role known for it. */
function answeredCashier(answer: ResetPinResponse | null | undefined, role: string | undefined): LocalCashier {
  return {
    cashierRecordName: answer?.cashier ?? "",
    displayName: answer?.cashier_name ?? "",
    role: role ?? "",
    posRole: answer?.pos_role ?? "",
  };
}

export function CashierLogin({ credentials, onLoggedIn }: CashierLoginProps) {
  const [view, setView] = useState<View>({ name: "list" });
  const [cashiers, setCashiers] = useState<LocalCashier[]>([]);
  const [setupCode, setSetupCode] = useState("");
  const [resetCode, setResetCode] = useState("");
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

  function backToList() {
    changePin("");
    setSetupCode("");
    setResetCode("");
    setNewPin("");
    setConfirmPin("");
    setError(null);
    setView({ name: "list" });
  }

  async function redeemCode(kind: "setup" | "reset", chosen: LocalCashier | null) {
    const code = (kind === "setup" ? setupCode : resetCode).trim();
    if (code === "") return;
    startWork();
    try {
      const request = { apiKey: credentials.apiKey, apiSecret: credentials.apiSecret, setupCode: code };
      if (kind === "setup") {
        const answer = await provisionCashier(request);
        setView({ name: "add-set-pin", cashier: answeredCashier(answer, answer?.role) });
        setSetupCode("");
      } else {
        const answer = await resetCashierPin(request);
        // The reset answer carries no role: keep the one of the cashier chosen.
        setView({ name: "add-set-pin", cashier: answeredCashier(answer, chosen?.role) });
        setResetCode("");
      }
    } catch (failure) {
      setError(serverFailureText(failure));
    } finally {
      endWork();
    }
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
      // Nothing is shown; the view stays for another try.
    } finally {
      endWork();
    }
  }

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
            error={error}
            busy={busy}
            canSave={newPin.length >= MIN_PIN_LENGTH && confirmPin.length >= MIN_PIN_LENGTH}
            saveLabel="Save PIN"
            onSave={() => void saveNewPin(cashier)}
          />
        </CentredCard>
      );
    }
  }
}
