// The void of a whole sale: its reason, then on to the manager's approval.
import type { ReturnableSale } from "@/api";
import { Button, CentredCard, Input, Label } from "@/kit";
import type { VoidIntent } from "./amounts";
import { BackButton } from "./back-button";

export interface VoidFormProps {
  sale: ReturnableSale;
  reason: string;
  setReason: (reason: string) => void;
  onContinue: (intent: VoidIntent) => void;
  onBack: () => void;
}

export function VoidForm({ sale, reason: typed, setReason, onContinue, onBack }: VoidFormProps) {
  const reason = typed.trim();
  return (
    <CentredCard
      title={`Void ${sale.sales_invoice}`}
      description="Cancels the entire sale and reverses its stock/accounting impact. The sale stays on record as cancelled - it's never deleted. This cannot be undone."
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor="void-reason">Reason</Label>
        <Input
          id="void-reason"
          autoFocus
          placeholder="e.g. rung up by mistake, duplicate sale"
          value={typed}
          onChange={(event) => setReason(event.target.value)}
        />
      </div>
      <Button
        type="button"
        variant="destructive"
        className="self-start"
        disabled={reason === ""}
        onClick={() => onContinue({ kind: "void", reason })}
      >
        Continue to manager approval
      </Button>
      <BackButton onClick={onBack} />
    </CentredCard>
  );
}
