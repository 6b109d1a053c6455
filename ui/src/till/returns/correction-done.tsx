// What a booked void or payment fix shows: the correction and what it was against.
import type { CorrectionResponse } from "@/api";
import { Button, CentredCard } from "@/kit";

export function CorrectionDone({ answer, onClose }: { answer: CorrectionResponse; onClose: () => void }) {
  return (
    <CentredCard
      title={answer.correction_type === "Void Sale" ? "Sale voided" : "Payment method corrected"}
      description={answer.correction}
    >
      <p>{`Against ${answer.original_invoice}`}</p>
      {answer.journal_entry && (
        <p className="text-xs text-muted-foreground">{`Journal entry ${answer.journal_entry}`}</p>
      )}
      <Button type="button" className="self-start" onClick={onClose}>
        Back to till
      </Button>
    </CentredCard>
  );
}
