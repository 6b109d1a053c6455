// A manager's sign-off for what a cashier may not do alone.
import { Button, TitledCard } from "@/kit";
import { ErrorAlert } from "./access-card";
import type { LocalCashier } from "./cashiers";
import type { DeviceCredentials } from "./credentials";
import { AddManagerCode, AddManagerPin, CancelButton, ManagerBlock } from "./manager-approval-views";
import { useManagerApproval } from "./use-manager-approval";

export { NOT_A_MANAGER_TEXT } from "./use-manager-approval";

export interface ManagerApprovalPanelProps {
  title: string;
  description: string;
  credentials: DeviceCredentials;
  onApproved: (manager: LocalCashier) => void;
  onCancel: () => void;
}

/** Collects a manager's sign-off with the manager's own PIN. */
export function ManagerApprovalPanel({
  title,
  description,
  credentials,
  onApproved,
  onCancel,
}: ManagerApprovalPanelProps) {
  const {
    managers,
    loading,
    pin,
    setPin,
    error,
    setError,
    view,
    setView,
    setupCode,
    setSetupCode,
    newPin,
    setNewPin,
    confirmPin,
    setConfirmPin,
    busy,
    verifying,
    approve,
    submitSetupCode,
    setPinAndApprove,
  } = useManagerApproval(credentials, onApproved);

  if (view.name === "add-code") {
    const onCancelCode = () => {
      setError(null);
      setView({ name: "approve" });
    };
    const onSubmit = () => void submitSetupCode();
    return (
      <AddManagerCode
        {...{ setupCode, onSetupCodeChange: setSetupCode, onSubmit, busy, error, onCancel: onCancelCode }}
      />
    );
  }

  if (view.name === "add-pin") {
    const { manager } = view;
    return (
      <AddManagerPin
        {...{ manager, newPin, onNewPinChange: setNewPin, confirmPin, onConfirmPinChange: setConfirmPin, busy, error }}
        onSave={() => void setPinAndApprove(manager)}
        onCancel={() => setView({ name: "approve" })}
      />
    );
  }

  const noManagers = !loading && managers.length === 0;
  return (
    <TitledCard title={title} description={description}>
      {noManagers && <p className="text-sm text-muted-foreground">No managers are set up on this till yet.</p>}
      {managers.map((manager) => (
        <ManagerBlock
          key={manager.cashierRecordName}
          manager={manager}
          pin={pin}
          onPinChange={setPin}
          verifying={verifying}
          onApprove={() => void approve(manager)}
        />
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
      <CancelButton onClick={onCancel} />
    </TitledCard>
  );
}
