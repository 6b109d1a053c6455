// The checkout's first step: the sale's totals and the customer.
import { useId, useRef, type KeyboardEvent, type RefObject } from "react";
import { Button, formatMoney, Input, Label } from "@/kit";
import type { LocalCashier } from "@/access";
import { cartLineTotal, shortNumber, type CartLine } from "../cart";
import type { CheckoutAmounts } from "./amounts";
import { LOOKUP_MIN_LENGTH, type CustomerLookup } from "./customer-lookup";
import { AmountRow, CheckoutCard } from "./layout";

export interface CustomerFields {
  phone: string;
  name: string;
  address: string;
}

export interface SummaryViewProps {
  cart: readonly CartLine[];
  subtotal: number;
  currency: string | null;
  amounts: CheckoutAmounts;
  discountPercentage: number;
  approver: LocalCashier | null;
  hasPaymentMethods: boolean;
  customerOpen: boolean;
  customer: CustomerFields;
  customerLookup: CustomerLookup;
  onAddDiscount: () => void;
  onRemoveDiscount: () => void;
  onOpenCustomer: () => void;
  onRemoveCustomer: () => void;
  onCustomerChange: (change: Partial<CustomerFields>) => void;
  onContinue: () => void;
  onBackToCart: () => void;
}

export const CUSTOMER_UNCHECKED_TEXT =
  "Couldn't check this customer with the server right now. The sale keeps the phone as typed.";

export function SummaryView(props: SummaryViewProps) {
  const { cart, currency, amounts, discountPercentage, approver } = props;
  const cartEmpty = cart.length === 0;
  const canContinue = props.hasPaymentMethods && !cartEmpty;
  const continueButton = useRef<HTMLButtonElement>(null);
  // Enter in a customer field goes on, as the one main button does.
  const continueOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (canContinue) props.onContinue();
  };
  return (
    <CheckoutCard title="Checkout" description={`${cart.length} item(s)`}>
      <ul className="flex w-full flex-col gap-1">
        {cart.map((line, index) => (
          <li key={`${line.item.itemCode}-${index}`}>
            <AmountRow>
              <span className="min-w-0 truncate">
                {line.item.itemName} × {shortNumber(line.qty)}
              </span>
              <span>{formatMoney(cartLineTotal(line), currency)}</span>
            </AmountRow>
          </li>
        ))}
      </ul>
      <AmountRow className="border-t pt-2">
        <span>Subtotal</span>
        <span>{formatMoney(props.subtotal, currency)}</span>
      </AmountRow>
      {discountPercentage > 0 && approver ? (
        <AmountRow className="text-green-600">
          <span>
            Whole-sale discount ({shortNumber(discountPercentage)}%, approved by {approver.displayName})
          </span>
          <Button type="button" variant="ghost" size="sm" onClick={props.onRemoveDiscount}>
            Remove
          </Button>
        </AmountRow>
      ) : (
        <Button type="button" variant="outline" onClick={props.onAddDiscount}>
          Add whole-sale discount (manager)
        </Button>
      )}
      <AmountRow className="text-muted-foreground">
        <span>Estimated tax</span>
        <span>{formatMoney(amounts.tax, currency)}</span>
      </AmountRow>
      <AmountRow className="font-semibold">
        <span>Estimated total</span>
        <span>{formatMoney(amounts.total, currency)}</span>
      </AmountRow>
      <CustomerBlock {...props} onFieldKeyDown={continueOnEnter} continueButton={continueButton} />
      {/* Enter goes on to the payment, as the cashier's next step. */}
      <Button ref={continueButton} type="button" autoFocus disabled={!canContinue} onClick={props.onContinue}>
        Continue to payment
      </Button>
      {!props.hasPaymentMethods && (
        <p className="text-sm text-destructive">No payment methods configured for this till.</p>
      )}
      {cartEmpty && <p className="text-sm text-destructive">The cart is empty.</p>}
      <Button type="button" variant="ghost" onClick={props.onBackToCart}>
        Back to cart
      </Button>
    </CheckoutCard>
  );
}

interface CustomerBlockProps extends SummaryViewProps {
  onFieldKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
  /** Where the focus goes once the customer is removed. */
  continueButton: RefObject<HTMLButtonElement | null>;
}

function CustomerBlock({
  customerOpen,
  customer,
  customerLookup,
  onOpenCustomer,
  onRemoveCustomer,
  onCustomerChange,
  onFieldKeyDown,
  continueButton,
}: CustomerBlockProps) {
  const ids = useId();
  if (!customerOpen) {
    return (
      <Button type="button" variant="outline" onClick={onOpenCustomer}>
        Add customer (optional)
      </Button>
    );
  }
  const phone = customer.phone.trim();
  return (
    <div className="flex w-full flex-col items-start gap-2 rounded-md border p-3">
      <Label htmlFor={`${ids}-phone`}>Phone</Label>
      {/* Opened to type a phone: the phone has the focus. */}
      <Input
        id={`${ids}-phone`}
        autoFocus
        placeholder="03xx-xxxxxxx"
        value={customer.phone}
        onChange={(event) => onCustomerChange({ phone: event.target.value })}
        onKeyDown={onFieldKeyDown}
      />
      <CustomerLookupLine lookup={customerLookup} phone={phone} />
      <Label htmlFor={`${ids}-name`}>Name (optional)</Label>
      <Input
        id={`${ids}-name`}
        placeholder="Name"
        value={customer.name}
        onChange={(event) => onCustomerChange({ name: event.target.value })}
        onKeyDown={onFieldKeyDown}
      />
      <Label htmlFor={`${ids}-address`}>Address (optional)</Label>
      <Input
        id={`${ids}-address`}
        placeholder="Only saved if a phone number is given"
        disabled={phone === ""}
        value={customer.address}
        onChange={(event) => onCustomerChange({ address: event.target.value })}
        onKeyDown={onFieldKeyDown}
      />
      <Button
        type="button"
        variant="ghost"
        size="sm"
        onClick={() => {
          continueButton.current?.focus();
          onRemoveCustomer();
        }}
      >
        Remove
      </Button>
    </div>
  );
}

/** What the server said of the phone typed, once it is long enough to look up. */
function CustomerLookupLine({ lookup, phone }: { lookup: CustomerLookup; phone: string }) {
  if (lookup.kind === "found") {
    return <p className="text-sm text-muted-foreground">Existing customer: {lookup.customer.customer_name}</p>;
  }
  if (phone.length < LOOKUP_MIN_LENGTH) return null;
  if (lookup.kind === "unchecked") return <p className="text-sm text-muted-foreground">{CUSTOMER_UNCHECKED_TEXT}</p>;
  return <p className="text-sm text-muted-foreground">New customer will be created.</p>;
}
