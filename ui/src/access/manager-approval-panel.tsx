// A manager's sign-off for what a cashier may not do alone.
import { Button, TitledCard, useEscapeKey } from "@/kit";
import { ErrorAlert, PIN_TOO_LONG_TEXT } from "./access-card";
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
  const approval = useManagerApproval(credentials, onApproved);
  const { view, error, busy } = approval;
  const backToApproval = () => {
    approval.setError(null);
    approval.setView({ name: "approve" });
  };
  // Escape does what the view's "Cancel" does.
  useEscapeKey(() => {
    if (view.name === "approve") onCancel();
    else if (view.name === "add-code") backToApproval();
    else approval.setView({ name: "approve" });
  });

  if (view.name === "add-code") {
    return (
      <AddManagerCode
        setupCode={approval.setupCode}
        onSetupCodeChange={approval.setSetupCode}
        onSubmit={() => void approval.submitSetupCode()}
        busy={busy}
        error={error}
        onCancel={backToApproval}
      />
    );
  }

  if (view.name === "add-pin") {
    const { manager } = view;
    return (
      <AddManagerPin
        manager={manager}
        newPin={approval.newPin}
        onNewPinChange={approval.setNewPin}
        confirmPin={approval.confirmPin}
        onConfirmPinChange={approval.setConfirmPin}
        onTooLong={() => approval.setError(PIN_TOO_LONG_TEXT)}
        busy={busy}
        error={error}
        onSave={() => void approval.setPinAndApprove(manager)}
        onCancel={() => approval.setView({ name: "approve" })}
      />
    );
  }

  const { managers } = approval;
  const noManagers = !approval.loading && managers.length === 0;
  return (
    <TitledCard title={title} description={description}>
      {noManagers && <p className="text-sm text-muted-foreground">No managers are set up on this till yet.</p>}
      {managers.map((manager, index) => (
        <ManagerBlock
          key={manager.cashierRecordName}
          autoFocus={index === 0}
          manager={manager}
          pin={approval.pin}
          onPinChange={approval.setPin}
          verifying={approval.verifying}
          onApprove={() => void approval.approve(manager)}
          onProblem={approval.setError}
        />
      ))}
      <ErrorAlert text={error} />
      <Button
        variant="outline"
        onClick={() => {
          approval.setError(null);
          approval.setPin("");
          approval.setView({ name: "add-code" });
        }}
      >
        {managers.length === 0 ? "Add a manager now" : "Add a different manager"}
      </Button>
      <CancelButton onClick={onCancel} />
    </TitledCard>
  );
}
