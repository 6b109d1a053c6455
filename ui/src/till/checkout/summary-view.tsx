// The checkout's first step: the sale's totals and the customer.
import { useId } from "react";
import type { CustomerMatch } from "@/api";
import { Button, formatMoney, Input, Label } from "@/kit";
import type { LocalCashier } from "@/access";
import { cartLineTotal, shortNumber, type CartLine } from "../cart";
import type { CheckoutAmounts } from "./amounts";
import { LOOKUP_MIN_LENGTH } from "./customer-lookup";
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
  foundCustomer: CustomerMatch | null;
  onAddDiscount: () => void;
  onRemoveDiscount: () => void;
  onOpenCustomer: () => void;
  onRemoveCustomer: () => void;
  onCustomerChange: (change: Partial<CustomerFields>) => void;
  onContinue: () => void;
  onBackToCart: () => void;
}

export function SummaryView(props: SummaryViewProps) {
  const { cart, currency, amounts, discountPercentage, approver } = props;
  const cartEmpty = cart.length === 0;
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
      <CustomerBlock {...props} />
      {/* Enter goes on to the payment, as the cashier's next step. */}
      <Button type="button" autoFocus disabled={!props.hasPaymentMethods || cartEmpty} onClick={props.onContinue}>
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

function CustomerBlock({
  customerOpen,
  customer,
  foundCustomer,
  onOpenCustomer,
  onRemoveCustomer,
  onCustomerChange,
}: SummaryViewProps) {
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
      <Input
        id={`${ids}-phone`}
        placeholder="03xx-xxxxxxx"
        value={customer.phone}
        onChange={(event) => onCustomerChange({ phone: event.target.value })}
      />
      {foundCustomer ? (
        <p className="text-sm text-muted-foreground">Existing customer: {foundCustomer.customer_name}</p>
      ) : (
        phone.length >= LOOKUP_MIN_LENGTH && (
          <p className="text-sm text-muted-foreground">New customer will be created.</p>
        )
      )}
      <Label htmlFor={`${ids}-name`}>Name (optional)</Label>
      <Input
        id={`${ids}-name`}
        placeholder="Name"
        value={customer.name}
        onChange={(event) => onCustomerChange({ name: event.target.value })}
      />
      <Label htmlFor={`${ids}-address`}>Address (optional)</Label>
      <Input
        id={`${ids}-address`}
        placeholder="Only saved if a phone number is given"
        disabled={phone === ""}
        value={customer.address}
        onChange={(event) => onCustomerChange({ address: event.target.value })}
      />
      <Button type="button" variant="ghost" size="sm" onClick={onRemoveCustomer}>
        Remove
      </Button>
    </div>
  );
}
