// Opening and closing the till: the two shift screens.
export { OpenTillScreen, type OpenTillScreenProps } from "./open-till-screen";
export { CloseTillScreen, NOT_SYNCED_TEXT, type CloseTillScreenProps } from "./close-till-screen";
