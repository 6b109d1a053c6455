// Held sales: the hold dialog, the list of held sales, and the till's
// handlers that load a quotation or hold, resume and cancel a held sale.
export { HoldSaleDialog, type HoldSaleDialogProps } from "./HoldSaleDialog";
export { HeldSalesScreen, heldAgeText, type HeldSalesScreenProps } from "./HeldSalesScreen";
export {
  cancelHeldSale,
  createCartHandlers,
  HeldSaleGone,
  holdCurrentCart,
  loadQuotationIntoCart,
  quotationLines,
  resumeHeldSale,
  takeHeldSale,
} from "./cartHandlers";
