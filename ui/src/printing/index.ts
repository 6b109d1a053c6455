// Printing's public pieces: the receipt printer's commands, receipts and the settings screen.
export {
  getPrinterSettings,
  savePrinterSettings,
  printReceipt,
  testPrinter,
  openCashDrawer,
  type Node,
  type Connection,
  type ConnectionKind,
  type PrinterSettings,
} from "./printer";
export { printFailureText } from "./print-failure";
export { defaultReceiptConfig, receiptConfigFromServer, type ReceiptConfig } from "./receipt-config";
export {
  buildReceiptNodes,
  formatReceiptAmount,
  formatReceiptTotal,
  type ReceiptLine,
  type ReceiptOptions,
  type ReceiptSnapshot,
} from "./receipt-builder";
export {
  PrinterSettingsScreen,
  buildPrinterSettings,
  type PrinterForm,
  type PrinterSettingsScreenProps,
} from "./printer-settings-screen";
