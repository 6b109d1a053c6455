// Held sales: the hold dialog, the list of held sales, and the till's
// handlers that load a quotation or hold, resume and cancel a held sale.
export { HoldSaleDialog, type HoldSaleDialogProps } from "./hold-sale-dialog";
export { HeldSalesScreen, heldAgeText, type HeldSalesScreenProps } from "./held-sales-screen";
export {
  cancelHeldSale,
  createCartHandlers,
  HeldSaleGone,
  holdCurrentCart,
  loadQuotationIntoCart,
  quotationLines,
  resumeHeldSale,
  type CartHandlers,
  type TillCartControls,
} from "./cart-handlers";
