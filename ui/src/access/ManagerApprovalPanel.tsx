import { useEffect, useRef, useState } from "react";
import { provisionCashier, serverFailureText } from "@/api";
import { Button, TitledCard } from "@/kit";
import { CodeForm, ErrorAlert, NewPinForm, newPinProblem } from "./AccessCard";
import {
  isManager,
  listLocalCashiers,
  MIN_PIN_LENGTH,
  setCashierPin,
  verifyCashierPin,
  type LocalCashier,
} from "./cashiers";
import { INCORRECT_PIN_TEXT } from "./CashierLogin";
import type { DeviceCredentials } from "./credentials";
import { PinInput } from "./PinInput";
import { PinKeypad } from "./PinKeypad";

export const NOT_A_MANAGER_TEXT =
  "That code belongs to a Cashier, not a Manager — it can't approve this.";

export interface ManagerApprovalPanelProps {
  title: string;
  description: string;
  credentials: DeviceCredentials;
  onApproved: (manager: LocalCashier) => void;
  onCancel: () => void;
}

type View = { name: "approve" } | { name: "add-code" } | { name: "add-pin"; manager: LocalCashier };

async function listManagers(): Promise<LocalCashier[]> {
  return (await listLocalCashiers()).filter(isManager);
}

/** Collects a manager's sign-off with the manager's own PIN. */
export function ManagerApprovalPanel({
  title,
  description,
  credentials,
  onApproved,
  onCancel,
}: ManagerApprovalPanelProps) {
  const [managers, setManagers] = useState<LocalCashier[]>([]);
  const [loading, setLoading] = useState(true);
  const [pin, setPin] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [view, setView] = useState<View>({ name: "approve" });
  const [setupCode, setSetupCode] = useState("");
  const [newPin, setNewPin] = useState("");
  const [confirmPin, setConfirmPin] = useState("");
  const [busy, setBusy] = useState(false);
  // One check at a time, so one approval is never reported twice.
  const [verifying, setVerifying] = useState(false);
  const verifyingNow = useRef(false);

  useEffect(() => {
    let shown = true;
    listManagers().then(
      (found) => {
        if (!shown) return;
        setManagers(found);
        setLoading(false);
      },
      () => {},
    );
    return () => {
      shown = false;
    };
  }, []);

  async function approve(manager: LocalCashier) {
    if (verifyingNow.current) return;
    verifyingNow.current = true;
    setError(null);
    setVerifying(true);
    try {
      if (await verifyCashierPin(manager.cashierRecordName, pin)) {
        onApproved(manager);
      } else {
        setError(INCORRECT_PIN_TEXT);
        setPin("");
      }
    } catch {
      // The shell could not check it: nothing is shown.
    } finally {
      verifyingNow.current = false;
      setVerifying(false);
    }
  }

  async function submitSetupCode() {
    const code = setupCode.trim();
    if (code === "") return;
    setBusy(true);
    setError(null);
    try {
      const answer = await provisionCashier({
        apiKey: credentials.apiKey,
        apiSecret: credentials.apiSecret,
        setupCode: code,
      });
      if (answer?.pos_role !== "Manager") {
        setError(NOT_A_MANAGER_TEXT);
        return;
      }
      setView({
        name: "add-pin",
        manager: {
          cashierRecordName: answer.cashier,
          displayName: answer.cashier_name,
          role: answer.role,
          posRole: answer.pos_role,
        },
      });
      setSetupCode("");
    } catch (failure) {
      setError(serverFailureText(failure));
    } finally {
      setBusy(false);
    }
  }

  async function setPinAndApprove(manager: LocalCashier) {
    const problem = newPinProblem(newPin, confirmPin);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await setCashierPin({ ...manager, posProfile: credentials.posProfile, pin: newPin });
      setManagers(await listManagers());
      onApproved(manager);
    } catch {
      // The PIN may be stored; no approval is reported and nothing is shown.
    } finally {
      setBusy(false);
    }
  }

  const cancelButton = (onClick: () => void) => (
    <Button type="button" variant="ghost" onClick={onClick}>
      Cancel
    </Button>
  );

  if (view.name === "add-code") {
    return (
      <TitledCard
        title="Add a manager"
        description="Enter the setup code from the manager app's Staff tab (role: Manager)."
      >
        <CodeForm
          label="Setup code"
          inputId="manager-setup-code"
          placeholder="ABCD-12345"
          value={setupCode}
          onChange={setSetupCode}
          onSubmit={() => void submitSetupCode()}
          busy={busy}
          error={error}
        />
        {cancelButton(() => {
          setError(null);
          setView({ name: "approve" });
        })}
      </TitledCard>
    );
  }

  if (view.name === "add-pin") {
    const { manager } = view;
    return (
      <TitledCard
        title={`Set ${manager.displayName}'s PIN`}
        description="This becomes their PIN on this till, then approves right away."
      >
        <NewPinForm
          newPin={newPin}
          onNewPinChange={setNewPin}
          confirmPin={confirmPin}
          onConfirmPinChange={setConfirmPin}
          error={error}
          busy={busy}
          canSave={newPin.length >= MIN_PIN_LENGTH}
          saveLabel="Set PIN and approve"
          onSave={() => void setPinAndApprove(manager)}
        />
        {cancelButton(() => setView({ name: "approve" }))}
      </TitledCard>
    );
  }

  const noManagers = !loading && managers.length === 0;
  return (
    <TitledCard title={title} description={description}>
      {noManagers && (
        <p className="text-sm text-muted-foreground">No managers are set up on this till yet.</p>
      )}
      {managers.map((manager) => (
        // Each block is a form of its own: Enter in its PIN field approves
        // as that manager, as the block's button does.
        <form
          key={manager.cashierRecordName}
          data-testid="manager-block"
          className="flex flex-col gap-2 rounded-lg border p-3"
          onSubmit={(event) => {
            event.preventDefault();
            if (pin.length >= MIN_PIN_LENGTH) void approve(manager);
          }}
        >
          <div className="font-medium">{manager.displayName}</div>
          <PinInput aria-label={`PIN of ${manager.displayName}`} value={pin} onChange={setPin} />
          <PinKeypad value={pin} onChange={setPin} />
          <Button type="submit" disabled={verifying || pin.length < MIN_PIN_LENGTH}>
            Approve
          </Button>
        </form>
      ))}
      <ErrorAlert text={error} />
      <Button
        variant="outline"
        onClick={() => {
          setError(null);
          setPin("");
          setView({ name: "add-code" });
        }}
      >
        {managers.length === 0 ? "Add a manager now" : "Add a different manager"}
      </Button>
      {cancelButton(onCancel)}
    </TitledCard>
  );
}
