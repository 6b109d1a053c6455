// The checkout's amounts, worked out afresh from its state at every change.
// Net, tax and total keep full precision; change and balance due are taken
// to the cent against the total as the cashier sees it written.
import type { PaymentMethod, TaxTemplate } from "@/api";
import { readMoney, readPercent, shownAmount, type TypedNumber } from "@/kit";
import { computeTax } from "../cart";

// Binary noise can put what is a half cent in decimals a hair to either side
// of it: 38.98 - 38.985 is -0.5000000000000256 cents. Anything this close to a
// half counts as the half, or the exact amount of a total shown as 38.98 would
// read as a cent short.
const HALF_CENT_TOLERANCE = 1e-6;

/** To the nearest cent, an exact half going to the larger value (-0.5 cent to 0). */
export function toCent(amount: number): number {
  const cents = amount * 100;
  const half = Math.floor(cents) + 0.5;
  const whole = Math.abs(cents - half) < HALF_CENT_TOLERANCE ? Math.ceil(half) : Math.round(cents);
  // Adding 0 turns a -0 into 0, so a rounded-away shortfall never reads "-0.00".
  return whole / 100 + 0;
}

/** A typed percentage limited to 0..100; an empty field is 0. */
export function readPercentage(text: string): TypedNumber {
  const read = readPercent(text);
  return read.ok ? { ok: true, value: Math.min(100, read.value ?? 0) } : read;
}

export interface CheckoutAmounts {
  net: number;
  tax: number;
  total: number;
  /** The total to the cent as the screens write it: what is shown, charged and paid. */
  due: number;
  received: number;
  /** Why the amount received can't be read, when it can't; it then counts as nothing received. */
  receivedError: string | null;
  /** Received less what is due; negative when the amount received is short. */
  change: number;
  /** The shortfall put on the customer's account; 0 unless the account switch is on. */
  balanceDue: number;
}

export interface AmountInputs {
  subtotal: number;
  discountPercentage: number;
  taxTemplate: TaxTemplate | null;
  receivedText: string;
  onAccount: boolean;
}

export function checkoutAmounts(inputs: AmountInputs): CheckoutAmounts {
  const net = inputs.subtotal * (1 - inputs.discountPercentage / 100);
  const tax = computeTax(net, inputs.taxTemplate);
  const total = net + tax;
  // A total of 60.225 is shown as 60.23; paying the 60.23 shown gives no
  // change, so change is worked out against that figure, not the raw total.
  const due = shownAmount(total);
  const read = readMoney(inputs.receivedText);
  const received = read.ok ? (read.value ?? 0) : 0;
  const receivedError = read.ok ? null : read.error;
  const change = toCent(received - due);
  const balanceDue = inputs.onAccount && change < 0 ? toCent(-change) : 0;
  return { net, tax, total, due, received, receivedError, change, balanceDue };
}

/** The default method's name, else the first one's, else none. */
export function initialPaymentMethod(methods: readonly PaymentMethod[]): string | null {
  return (methods.find((method) => method.default === true) ?? methods[0])?.mode_of_payment ?? null;
}

export interface ConfirmInputs {
  lineCount: number;
  paymentMethod: string | null;
  amounts: CheckoutAmounts;
  onAccount: boolean;
  phone: string;
}

/**
 * Whether "Confirm sale" may record the sale. A cart emptied behind the
 * checkout's back (F9 reaches it) never makes an empty sale.
 */
export function canConfirm({ lineCount, paymentMethod, amounts, onAccount, phone }: ConfirmInputs): boolean {
  if (lineCount === 0 || amounts.receivedError !== null) return false;
  if (onAccount) return phone.trim() !== "" && (amounts.received <= 0 || paymentMethod !== null);
  return paymentMethod !== null && amounts.received > 0 && amounts.change >= 0;
}
