// Opening and closing the till: the two shift screens.
export { OpenTillScreen, type OpenTillScreenProps } from "./OpenTillScreen";
export { CloseTillScreen, NOT_SYNCED_TEXT, type CloseTillScreenProps } from "./CloseTillScreen";
