import { useEffect, useRef, useState, type FormEvent } from "react";
import { provisionCashier, resetCashierPin, serverFailureText } from "@/api";
import { Button, CentredCard } from "@/kit";
import { CodeForm, ErrorAlert, NewPinForm, newPinProblem } from "./AccessCard";
import {
  listLocalCashiers,
  MAX_PIN_LENGTH,
  MIN_PIN_LENGTH,
  setCashierPin,
  verifyCashierPin,
  type LocalCashier,
} from "./cashiers";
import type { DeviceCredentials } from "./credentials";
import { PinInput } from "./PinInput";
import { PinKeypad } from "./PinKeypad";

export const INCORRECT_PIN_TEXT = "Incorrect PIN.";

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
  const [pin, setPin] = useState("");
  const [setupCode, setSetupCode] = useState("");
  const [resetCode, setResetCode] = useState("");
  const [newPin, setNewPin] = useState("");
  const [confirmPin, setConfirmPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The entry as last typed, for answers that arrive after newer digits.
  const currentPin = useRef("");
  const running = useRef(0);
  // Entries being checked (with how many checks each), and the entry the
  // cashier confirmed as complete.
  const runningChecks = useRef(new Map<string, number>());
  const confirmedPin = useRef<string | null>(null);

  function reloadCashiers() {
    listLocalCashiers().then(setCashiers, () => setCashiers([]));
  }

  useEffect(reloadCashiers, []);

  function changePin(next: string) {
    currentPin.current = next;
    confirmedPin.current = null;
    setPin(next);
  }

  function startWork() {
    running.current += 1;
    setBusy(true);
    setError(null);
  }

  function endWork() {
    running.current -= 1;
    if (running.current === 0) setBusy(false);
  }

  function backToList() {
    changePin("");
    setSetupCode("");
    setResetCode("");
    setNewPin("");
    setConfirmPin("");
    setError(null);
    setView({ name: "list" });
  }

  /**
   * Checks an entry of 4 or more digits. PINs may have up to 6 digits, so an
   * entry that does not match while typing is kept for the next digit; it is
   * refused only when the cashier confirms it or it cannot grow any more.
   */
  async function verify(cashier: LocalCashier, entry: string) {
    const checks = runningChecks.current;
    checks.set(entry, (checks.get(entry) ?? 0) + 1);
    startWork();
    try {
      if (await verifyCashierPin(cashier.cashierRecordName, entry)) {
        onLoggedIn(cashier);
        return;
      }
      if (currentPin.current !== entry) return; // newer digits have their own check
      if (confirmedPin.current === entry || entry.length >= MAX_PIN_LENGTH) {
        setError(INCORRECT_PIN_TEXT);
        changePin("");
      }
    } catch {
      // The shell could not check it: the entry stays for another try.
    } finally {
      const left = (checks.get(entry) ?? 1) - 1;
      if (left === 0) checks.delete(entry);
      else checks.set(entry, left);
      endWork();
    }
  }

  function typePin(cashier: LocalCashier, next: string) {
    changePin(next);
    setError(null);
    if (next.length >= MIN_PIN_LENGTH) void verify(cashier, next);
  }

  /** "Sign in" or Enter: the entry is meant as the whole PIN. */
  function confirmPinEntry(event: FormEvent, cashier: LocalCashier) {
    event.preventDefault();
    const entry = currentPin.current;
    if (entry.length < MIN_PIN_LENGTH) return;
    confirmedPin.current = entry;
    // A check of this entry already running answers for the confirmation.
    if (!runningChecks.current.has(entry)) void verify(cashier, entry);
  }

  async function redeemCode(kind: "setup" | "reset", chosen: LocalCashier | null) {
    const code = (kind === "setup" ? setupCode : resetCode).trim();
    if (code === "") return;
    startWork();
    try {
      const request = { apiKey: credentials.apiKey, apiSecret: credentials.apiSecret, setupCode: code };
      if (kind === "setup") {
        const answer = await provisionCashier(request);
        setView({
          name: "add-set-pin",
          cashier: {
            cashierRecordName: answer?.cashier ?? "",
            displayName: answer?.cashier_name ?? "",
            role: answer?.role ?? "",
            posRole: answer?.pos_role ?? "",
          },
        });
        setSetupCode("");
      } else {
        const answer = await resetCashierPin(request);
        setView({
          name: "add-set-pin",
          cashier: {
            cashierRecordName: answer?.cashier ?? "",
            displayName: answer?.cashier_name ?? "",
            // The reset answer carries no role: keep the one of the cashier chosen.
            role: chosen?.role ?? "",
            posRole: answer?.pos_role ?? "",
          },
        });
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
        <CentredCard title="Who's working?" description="Select your name to enter your PIN.">
          <div className="flex flex-col gap-2">
            {cashiers.map((cashier) => (
              <Button
                key={cashier.cashierRecordName}
                variant="outline"
                className="justify-start"
                onClick={() => setView({ name: "pin-entry", cashier })}
              >
                {cashier.displayName}
              </Button>
            ))}
          </div>
          <Button variant="secondary" onClick={() => setView({ name: "add-setup-code" })}>
            + Add cashier
          </Button>
        </CentredCard>
      );
    case "pin-entry": {
      const { cashier } = view;
      return (
        <CentredCard title={cashier.displayName} description="Enter your PIN.">
          <form className="flex flex-col gap-4" onSubmit={(event) => confirmPinEntry(event, cashier)}>
            <PinInput
              aria-label="PIN"
              autoFocus
              className="h-12 text-center text-2xl tracking-[0.5em] md:text-2xl"
              value={pin}
              onChange={(next) => typePin(cashier, next)}
            />
            <ErrorAlert text={error} />
            <PinKeypad value={pin} onChange={(next) => typePin(cashier, next)} />
            <Button type="submit" disabled={pin.length < MIN_PIN_LENGTH}>
              Sign in
            </Button>
          </form>
          <div className="flex items-center justify-between">
            <Button
              variant="link"
              size="sm"
              disabled={busy}
              onClick={() => {
                changePin("");
                setError(null);
                setView({ name: "forgot-code", cashier });
              }}
            >
              Forgot PIN?
            </Button>
            {backButton}
          </div>
        </CentredCard>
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
        <CentredCard
          title={`Set a PIN for ${cashier.displayName}`}
          description="This PIN only works on this till."
        >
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
