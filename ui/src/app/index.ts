export { AppRoot, type AppRootProps, type RootState } from "./AppRoot";
export {
  AppHeader,
  APP_TITLE,
  ConnectivityBadge,
  connectivityTooltip,
  isOnline,
  type AppHeaderProps,
  type Connectivity,
} from "./AppHeader";
export { PendingTillScreen } from "./PendingTillScreen";
export type { CloseShiftTrigger, TillScreenProps } from "@/till";
