// Checkout and payment: the screen the till shows for "Complete sale".
export { CheckoutFlow, type CheckoutFlowProps } from "./checkout-flow";
export { buildReceiptSnapshot, buildSalePayload, type SaleDraft } from "./sale";
export { canConfirm, checkoutAmounts, initialPaymentMethod, toCent, type CheckoutAmounts } from "./amounts";
