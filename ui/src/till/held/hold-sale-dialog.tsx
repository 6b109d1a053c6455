// Parks the current cart with an optional label.
import { useRef, useState } from "react";
import { Button, CentredCard, Input, Label, useEscapeKey } from "@/kit";

export interface HoldSaleDialogProps {
  itemCount: number;
  onHold: (label: string | null) => void | Promise<void>;
  onCancel: () => void;
}

export function HoldSaleDialog({ itemCount, onHold, onCancel }: HoldSaleDialogProps) {
  const [label, setLabel] = useState("");
  // One hold per dialog: Enter and a click together must not park the cart twice.
  const holding = useRef(false);
  useEscapeKey(() => {
    if (!holding.current) onCancel();
  });

  async function hold() {
    if (holding.current) return;
    holding.current = true;
    const trimmed = label.trim();
    try {
      await onHold(trimmed === "" ? null : trimmed);
    } catch {
      // Nothing was held: the dialog stays, and may try again.
      holding.current = false;
      return;
    }
    onCancel();
  }

  return (
    <CentredCard
      title="Hold this sale"
      description={`${itemCount} ${itemCount === 1 ? "item" : "items"} will be set aside. Resume it any time from "Held sales" above the cart.`}
    >
      <div className="flex flex-col gap-2">
        <Label htmlFor="held-sale-label" className="text-xs">
          Label (optional)
        </Label>
        <Input
          id="held-sale-label"
          autoFocus
          placeholder="e.g. the customer's name"
          value={label}
          onChange={(event) => setLabel(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              void hold();
            }
          }}
        />
      </div>
      <Button type="button" className="self-start" onClick={() => void hold()}>
        Hold sale
      </Button>
      <Button type="button" variant="ghost" className="self-start" onClick={onCancel}>
        Back to cart
      </Button>
    </CentredCard>
  );
}
