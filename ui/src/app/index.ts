// The application root's public pieces.
export { AppRoot, readCredentials, type AppRootProps, type RootState } from "./app-root";
export {
  AppHeader,
  APP_TITLE,
  ConnectivityBadge,
  connectivityTooltip,
  isOnline,
  type AppHeaderProps,
  type Connectivity,
} from "./app-header";
export type { CloseShiftTrigger, TillScreenProps } from "@/till";
