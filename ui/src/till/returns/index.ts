// Returns and corrections of earlier sales, with their audit rows.
export { ReturnsCorrections, SELECT_A_LINE_TEXT, type ReturnsCorrectionsProps } from "./returns-corrections";
export {
  clampReturnQty,
  correctionKey,
  refundSubtotal,
  refundTotal,
  selectedLines,
  type CorrectionIntent,
  type Intent,
  type PaymentFixIntent,
  type ReturnQuantities,
  type SelectedLine,
  type VoidIntent,
} from "./amounts";
