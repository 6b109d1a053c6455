// The manager-approval panel's parts: one manager's PIN block, and the two
// steps that add a manager on this till.
import { Button, TitledCard } from "@/kit";
import { CodeForm, NewPinForm, PIN_TOO_LONG_TEXT, PIN_TOO_SHORT_TEXT } from "./access-card";
import { MIN_PIN_LENGTH, type LocalCashier } from "./cashiers";
import { PinInput } from "./pin-input";
import { PinKeypad } from "./pin-keypad";

export function CancelButton({ onClick }: { onClick: () => void }) {
  return (
    <Button type="button" variant="ghost" onClick={onClick}>
      Cancel
    </Button>
  );
}

export interface ManagerBlockProps {
  manager: LocalCashier;
  pin: string;
  onPinChange: (pin: string) => void;
  verifying: boolean;
  onApprove: () => void;
  /** Told why a PIN can't be checked: too short or too long. */
  onProblem: (text: string) => void;
  /** Whether the PIN field takes the focus on show (the first block's does). */
  autoFocus?: boolean;
}

/**
 * A form of its own: Enter in its PIN field approves as that manager, as the
 * block's button does.
 */
export function ManagerBlock({
  manager,
  pin,
  onPinChange,
  verifying,
  onApprove,
  onProblem,
  autoFocus,
}: ManagerBlockProps) {
  return (
    <form
      data-testid="manager-block"
      className="flex flex-col gap-2 rounded-lg border p-3"
      onSubmit={(event) => {
        event.preventDefault();
        if (pin.length >= MIN_PIN_LENGTH) onApprove();
        else onProblem(PIN_TOO_SHORT_TEXT);
      }}
    >
      <div className="font-medium">{manager.displayName}</div>
      <PinInput
        aria-label={`PIN of ${manager.displayName}`}
        autoFocus={autoFocus}
        value={pin}
        onChange={onPinChange}
        onTooLong={() => onProblem(PIN_TOO_LONG_TEXT)}
      />
      <PinKeypad value={pin} onChange={onPinChange} />
      <Button type="submit" disabled={verifying}>
        Approve
      </Button>
    </form>
  );
}

export interface AddManagerCodeProps {
  setupCode: string;
  onSetupCodeChange: (code: string) => void;
  onSubmit: () => void;
  busy: boolean;
  error: string | null;
  onCancel: () => void;
}

export function AddManagerCode({ setupCode, onSetupCodeChange, onSubmit, busy, error, onCancel }: AddManagerCodeProps) {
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
        onChange={onSetupCodeChange}
        onSubmit={onSubmit}
        busy={busy}
        error={error}
      />
      <CancelButton onClick={onCancel} />
    </TitledCard>
  );
}

export interface AddManagerPinProps {
  manager: LocalCashier;
  newPin: string;
  onNewPinChange: (pin: string) => void;
  confirmPin: string;
  onConfirmPinChange: (pin: string) => void;
  onTooLong: () => void;
  busy: boolean;
  error: string | null;
  onSave: () => void;
  onCancel: () => void;
}

export function AddManagerPin({ manager, onCancel, ...form }: AddManagerPinProps) {
  return (
    <TitledCard
      title={`Set ${manager.displayName}'s PIN`}
      description="This becomes their PIN on this till, then approves right away."
    >
      <NewPinForm {...form} saveLabel="Set PIN and approve" />
      <CancelButton onClick={onCancel} />
    </TitledCard>
  );
}
