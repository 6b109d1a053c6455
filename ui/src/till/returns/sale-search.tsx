// The first returns step: the invoice number from the receipt, looked up on the server.
import { Button, CentredCard, Input } from "@/kit";
import { BackButton } from "./back-button";
import { ProblemAlert } from "./problem-alert";

export interface SaleSearchProps {
  query: string;
  setQuery: (query: string) => void;
  lookingUp: boolean;
  message: string | null;
  onLookUp: () => void;
  onClose: () => void;
}

export function SaleSearch({ query, setQuery, lookingUp, message, onLookUp, onClose }: SaleSearchProps) {
  return (
    <CentredCard
      title="Returns & Corrections"
      description="Enter the invoice number from the receipt to start a return, void a sale, or fix a wrong payment method."
    >
      <Input
        autoFocus
        aria-label="Invoice number"
        placeholder="Invoice number"
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            onLookUp();
          }
        }}
      />
      <ProblemAlert text={message} />
      <Button type="button" className="self-start" disabled={lookingUp || query.trim() === ""} onClick={onLookUp}>
        {lookingUp ? "Looking up..." : "Find sale"}
      </Button>
      <BackButton onClick={onClose}>Back to till</BackButton>
    </CentredCard>
  );
}
