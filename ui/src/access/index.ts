// Till access: the device's server credentials, activation, cashier sign-in
// and manager approval.
export * from "./credentials";
export * from "./cashiers";
export { parseActivationCode, type ActivationCodePayload } from "./activation-code";
export { ActivationScreen, INVALID_CODE_TEXT, type ActivationScreenProps } from "./activation-screen";
export { CashierLogin, INCORRECT_PIN_TEXT, type CashierLoginProps } from "./cashier-login";
export { ManagerApprovalPanel, NOT_A_MANAGER_TEXT, type ManagerApprovalPanelProps } from "./manager-approval-panel";
export { PinInput, sanitizePin, type PinInputProps } from "./pin-input";
export { PinKeypad, type PinKeypadProps } from "./pin-keypad";
