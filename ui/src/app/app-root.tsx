// Chooses the page's screen from the till's state: activation, sign-in or the till of a signed-in cashier.
import { useCallback, useEffect, useRef, useState, type ComponentType } from "react";
import {
  ActivationScreen,
  CashierLogin,
  loadDeviceCredentials,
  type DeviceCredentials,
  type LocalCashier,
} from "@/access";
import { serverAnswers, setApiBaseUrl } from "@/api";
import { getVersion } from "@/shell/app";
import { AppHeader } from "./app-header";
import type { CloseShiftTrigger, TillScreenProps } from "@/till";

export type RootState = "checking" | "needs-activation" | "active";

export interface AppRootProps {
  /** The working screen shown while a cashier is signed in. */
  TillScreen: ComponentType<TillScreenProps>;
  /**
   * The stored credentials as the page's start read them (`readCredentials`)
   * before the first render, which then shows sign-in or activation at once;
   * read here when not given.
   */
  storedCredentials?: DeviceCredentials | null;
}

/**
 * Stored credentials, or null when there are none or the vault cannot be
 * read; the server client is pointed at the address of those found.
 */
export function readCredentials(): Promise<DeviceCredentials | null> {
  return loadDeviceCredentials().then(
    (found) => {
      if (found) setApiBaseUrl(found.serverUrl);
      return found;
    },
    () => null,
  );
}

function stateOf(stored: DeviceCredentials | null | undefined): RootState {
  if (stored === undefined) return "checking";
  return stored ? "active" : "needs-activation";
}

export function AppRoot({ TillScreen, storedCredentials }: AppRootProps) {
  const [rootState, setRootState] = useState<RootState>(() => stateOf(storedCredentials));
  const [credentials, setCredentials] = useState<DeviceCredentials | null>(storedCredentials ?? null);
  const [cashier, setCashier] = useState<LocalCashier | null>(null);
  const [networkUp, setNetworkUp] = useState(() => navigator.onLine);
  const [serverReachable, setServerReachable] = useState<boolean | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const [shiftOpen, setShiftOpen] = useState(false);
  const closeShiftTrigger = useRef<CloseShiftTrigger | null>(null);
  // Counts what the badge has been told, so an answer older than the latest report is not shown.
  const reports = useRef(0);
  const reportReachable = useCallback((reachable: boolean | null) => {
    reports.current += 1;
    setServerReachable(reachable);
  }, []);

  useEffect(() => {
    let shown = true;
    getVersion().then(
      (text) => shown && setVersion(text),
      () => {},
    );
    if (storedCredentials === undefined) {
      void readCredentials().then((found) => {
        if (!shown) return;
        setCredentials(found);
        setRootState(stateOf(found));
      });
    }
    return () => {
      shown = false;
    };
  }, [storedCredentials]);

  useEffect(() => {
    const online = () => setNetworkUp(true);
    const offline = () => {
      setNetworkUp(false);
      reportReachable(null);
    };
    window.addEventListener("online", online);
    window.addEventListener("offline", offline);
    return () => {
      window.removeEventListener("online", online);
      window.removeEventListener("offline", offline);
    };
  }, [reportReachable]);

  // The badge learns where the server stands as soon as the till knows its
  // address, on the sign-in screen too, not only once a cashier's till calls it.
  const serverUrl = credentials?.serverUrl;
  useEffect(() => {
    if (serverUrl === undefined) return;
    let shown = true;
    const before = reports.current;
    void serverAnswers().then((reachable) => {
      if (shown && reports.current === before) reportReachable(reachable);
    });
    return () => {
      shown = false;
    };
  }, [serverUrl, reportReachable]);

  async function activated() {
    // The activation screen has already pointed the server client at the
    // new address. Should the read-back find nothing, the screen stays.
    const found = await readCredentials();
    if (!found) return;
    setCredentials(found);
    setRootState("active");
  }

  if (rootState === "checking") {
    return (
      <div className="flex h-screen items-center justify-center bg-background text-sm text-muted-foreground">
        Loading...
      </div>
    );
  }

  if (rootState === "needs-activation" || !credentials) {
    return <ActivationScreen onActivated={() => void activated()} />;
  }

  const logOut = () => setCashier(null);
  return (
    <div className="flex h-screen flex-col overflow-hidden bg-background">
      <AppHeader
        version={version}
        connectivity={{ networkUp, serverReachable }}
        signedIn={cashier !== null}
        shiftOpen={shiftOpen}
        onCloseTill={() => closeShiftTrigger.current?.()}
        onLogOut={logOut}
      />
      {/* The one place that scrolls when a screen is taller than the window;
          full-height screens fit it exactly and scroll inside themselves. */}
      <main data-testid="content-area" className="themed-scroll min-h-0 flex-1 overflow-y-auto p-6">
        {cashier === null ? (
          <CashierLogin credentials={credentials} onLoggedIn={setCashier} />
        ) : (
          <TillScreen
            credentials={credentials}
            cashier={cashier}
            onLogOut={logOut}
            onShiftOpenChange={setShiftOpen}
            closeShiftTriggerRef={closeShiftTrigger}
            onConnectivityChange={reportReachable}
          />
        )}
      </main>
    </div>
  );
}
