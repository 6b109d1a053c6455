// Till access: the device's server credentials, activation, cashier sign-in
// and manager approval.
export * from "./credentials";
export * from "./cashiers";
export { parseActivationCode, type ActivationCodePayload } from "./activationCode";
export { ActivationScreen, INVALID_CODE_TEXT, type ActivationScreenProps } from "./ActivationScreen";
export { CashierLogin, INCORRECT_PIN_TEXT, type CashierLoginProps } from "./CashierLogin";
export {
  ManagerApprovalPanel,
  NOT_A_MANAGER_TEXT,
  type ManagerApprovalPanelProps,
} from "./ManagerApprovalPanel";
export { PinInput, sanitizePin, type PinInputProps } from "./PinInput";
export { PinKeypad, type PinKeypadProps } from "./PinKeypad";
