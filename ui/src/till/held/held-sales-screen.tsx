// The carts parked at this till: resume one into the cart, or cancel it.
import { useRef } from "react";
import type { HeldSale } from "@/data";
import { Button, CentredCard, useEscapeKey } from "@/kit";
import { cartLineTotal, type CartLine } from "@/till/cart";

export interface HeldSalesScreenProps {
  heldSales: HeldSale<CartLine>[];
  currency: string | null;
  currentCartHasItems: boolean;
  onResume: (held: HeldSale<CartLine>) => void | Promise<void>;
  onCancel: (held: HeldSale<CartLine>) => void | Promise<void>;
  onClose: () => void;
}

/** How long ago a sale was held, in whole minutes, as the list shows it. */
export function heldAgeText(createdAt: string, now: number = Date.now()): string {
  const minutes = Math.max(0, Math.floor((now - Date.parse(createdAt)) / 60_000));
  if (minutes === 0) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  return `${Math.floor(minutes / 60)} hr ${minutes % 60} min ago`;
}

function heldSummary(held: HeldSale<CartLine>, currency: string | null): string {
  const lines = held.cart ?? [];
  let text = `${heldAgeText(held.createdAt)} · ${lines.length} ${lines.length === 1 ? "item" : "items"}`;
  if (currency) {
    let total = 0;
    for (const line of lines) total += cartLineTotal(line);
    text += ` · ${currency} ${total.toFixed(2)}`;
  }
  return text;
}

export function HeldSalesScreen({
  heldSales,
  currency,
  currentCartHasItems,
  onResume,
  onCancel,
  onClose,
}: HeldSalesScreenProps) {
  // One resume or cancel at a time; a resumed sale closes the screen.
  const busy = useRef(false);
  useEscapeKey(() => {
    if (!busy.current) onClose();
  });

  async function act(held: HeldSale<CartLine>, resume: boolean) {
    if (busy.current) return;
    busy.current = true;
    try {
      await (resume ? onResume(held) : onCancel(held));
    } catch {
      // Nothing changed; the screen stays as it was.
      busy.current = false;
      return;
    }
    if (resume) onClose();
    else busy.current = false;
  }

  return (
    <CentredCard
      className="max-w-lg"
      title="Held sales"
      description={
        currentCartHasItems
          ? "Resuming one of these will hold your current cart in its place."
          : "Pick a sale to bring it back to the cart."
      }
    >
      {heldSales.length === 0 && <p className="text-sm text-muted-foreground">Nothing on hold right now.</p>}
      <div className="flex flex-col divide-y">
        {heldSales.map((held) => (
          <div key={held.id} data-testid="held-sale" className="flex items-center gap-3 py-2">
            <div className="min-w-0 flex-1">
              <div className="truncate font-medium">{held.label || "Held sale"}</div>
              <div className="text-xs text-muted-foreground">{heldSummary(held, currency)}</div>
            </div>
            <Button type="button" size="sm" onClick={() => void act(held, true)}>
              Resume
            </Button>
            <Button
              type="button"
              size="sm"
              variant="outline"
              className="text-destructive"
              onClick={() => void act(held, false)}
            >
              Cancel
            </Button>
          </div>
        ))}
      </div>
      <Button type="button" variant="ghost" className="self-start" onClick={onClose}>
        Back to cart
      </Button>
    </CentredCard>
  );
}
