// The bar above every screen: the till's name, the connection badge and the theme controls.
import { Badge, Button, ThemeModeToggle, ThemePresetPicker } from "@/kit";

export const APP_TITLE = "Quorvanta POS";

export interface Connectivity {
  /** The web view's network status. */
  networkUp: boolean;
  /** What the till last reported; null when nothing since the last "offline". */
  serverReachable: boolean | null;
}

/** "Online" unless the network is down or the till last found the server out of reach. */
export function isOnline({ networkUp, serverReachable }: Connectivity): boolean {
  return networkUp && serverReachable !== false;
}

export function connectivityTooltip(connectivity: Connectivity): string {
  if (isOnline(connectivity)) return "Reaching the server";
  if (connectivity.networkUp) return "Network is up, but the server can't be reached";
  return "No network connection";
}

export function ConnectivityBadge(props: Connectivity) {
  const online = isOnline(props);
  return (
    <Badge variant={online ? "default" : "outline"} title={connectivityTooltip(props)}>
      {online ? "Online" : "Offline"}
    </Badge>
  );
}

export interface AppHeaderProps {
  version: string | null;
  connectivity: Connectivity;
  signedIn: boolean;
  shiftOpen: boolean;
  onCloseTill: () => void;
  onLogOut: () => void;
}

export function AppHeader({ version, connectivity, signedIn, shiftOpen, onCloseTill, onLogOut }: AppHeaderProps) {
  return (
    <header className="flex items-center justify-between border-b px-6 py-4">
      <div className="flex items-center gap-3">
        <h1 className="text-lg font-semibold">{APP_TITLE}</h1>
        {version !== null && <Badge variant="secondary">v{version}</Badge>}
        <ConnectivityBadge {...connectivity} />
      </div>
      <div className="flex items-center gap-2">
        {signedIn && shiftOpen && (
          <Button variant="destructive" size="sm" onClick={onCloseTill}>
            Close till
          </Button>
        )}
        {signedIn && (
          <Button variant="destructive" size="sm" onClick={onLogOut}>
            Log out
          </Button>
        )}
        <ThemePresetPicker />
        <ThemeModeToggle />
      </div>
    </header>
  );
}
