// The void of a whole sale: its reason, then on to the manager's approval.
import type { ReturnableSale } from "@/api";
import { Button, CentredCard, LabelledInput } from "@/kit";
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
      {/* A form, so Enter in the reason presses the button. */}
      <form
        noValidate
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (reason !== "") onContinue({ kind: "void", reason });
        }}
      >
        <LabelledInput
          id="void-reason"
          label="Reason"
          autoFocus
          placeholder="e.g. rung up by mistake, duplicate sale"
          value={typed}
          onTextChange={setReason}
        />
        <Button type="submit" variant="destructive" className="self-start" disabled={reason === ""}>
          Continue to manager approval
        </Button>
        <BackButton onClick={onBack} />
      </form>
    </CentredCard>
  );
}
