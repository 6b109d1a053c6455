// The till's three refreshes from the server: the blocking one a till without
// a catalogue waits for, the silent one behind the cached catalogue, and the
// cashier's "Refresh catalog". One reducer keeps what each of them changes.
import { useCallback, useEffect, useMemo, useReducer } from "react";
import { isApiError, serverFailureText, type BackupConfig } from "@/api";
import { countItems, isLocalSaveError, readOutlet, type Outlet } from "@/data";
import type { DeviceCredentials } from "@/access";
import { bootstrapRunner, type BootstrapResult } from "./bootstrap";
import type { TillState } from "./routing";
import { useLatest, useMounted } from "./use-latest";

export interface BootState {
  tillState: TillState;
  bootstrapError: string | null;
  outlet: Outlet | null;
  hasManager: boolean;
  backupConfig: BackupConfig | null;
  /** Whether the cashier's refresh is running. */
  refreshing: boolean;
}

export type BootAction =
  | { type: "syncing" }
  | { type: "bootstrapped"; result: BootstrapResult }
  | { type: "ready" }
  | { type: "failed"; text: string }
  | { type: "cached"; outlet: Outlet | null }
  | { type: "refreshing"; running: boolean };

export const initialBoot: BootState = {
  tillState: "checking",
  bootstrapError: null,
  outlet: null,
  hasManager: true,
  backupConfig: null,
  refreshing: false,
};

export function bootReducer(state: BootState, action: BootAction): BootState {
  switch (action.type) {
    case "syncing":
      return { ...state, tillState: "syncing", bootstrapError: null };
    case "bootstrapped": {
      const { hasManager, outlet, backupConfig } = action.result;
      return { ...state, hasManager, outlet, backupConfig };
    }
    case "ready":
      return { ...state, tillState: "ready" };
    case "failed":
      return { ...state, tillState: "error", bootstrapError: action.text };
    case "cached":
      return { ...state, tillState: "ready", outlet: action.outlet };
    case "refreshing":
      return { ...state, refreshing: action.running };
  }
}

export const SILENT_REFRESH_MS = 300_000;

/** Whether a failed refresh got the server's answer: a refusal, or an answer the till couldn't keep. */
function serverAnswered(error: unknown): boolean {
  return isApiError(error) || isLocalSaveError(error);
}

function refreshFailureText(error: unknown): string {
  if (isApiError(error)) return error.message;
  if (isLocalSaveError(error)) return `Couldn't save the new catalog - still using the cached one. ${error.message}`;
  return "Couldn't reach the server - still using the cached catalog.";
}

export interface RefreshNeeds {
  credentials: DeviceCredentials;
  connectivity: (online: boolean) => void;
  /** Runs the search on show again. */
  searchCurrent: () => Promise<unknown>;
  rereadSettings: () => void;
  refreshOpenShift: () => void;
  setErrorMessage: (text: string | null) => void;
  showNotice: (text: string | null) => void;
}

export function useTillRefreshes(needs: RefreshNeeds) {
  const { credentials, connectivity, searchCurrent, rereadSettings, refreshOpenShift, setErrorMessage, showNotice } =
    needs;
  const mountedRef = useMounted();
  const [boot, dispatch] = useReducer(bootReducer, initialBoot);
  const bootstrap = useMemo(() => bootstrapRunner(), []);

  const takeBootstrap = useCallback(
    (result: BootstrapResult) => {
      if (mountedRef.current) dispatch({ type: "bootstrapped", result });
    },
    [mountedRef],
  );

  const rereadAll = useCallback(() => {
    rereadSettings();
    refreshOpenShift();
  }, [rereadSettings, refreshOpenShift]);

  const blockingBootstrap = useCallback(async () => {
    dispatch({ type: "syncing" });
    try {
      takeBootstrap(await bootstrap(credentials));
      connectivity(true);
      if (mountedRef.current) dispatch({ type: "ready" });
    } catch (error) {
      connectivity(serverAnswered(error));
      const text = isLocalSaveError(error) ? `Couldn't save the catalog. ${error.message}` : serverFailureText(error);
      if (mountedRef.current) dispatch({ type: "failed", text });
    }
  }, [bootstrap, credentials, connectivity, takeBootstrap, mountedRef]);

  const silentRefresh = useCallback(async () => {
    try {
      takeBootstrap(await bootstrap(credentials));
    } catch (error) {
      connectivity(serverAnswered(error));
      return;
    }
    connectivity(true);
    if (!mountedRef.current) return;
    void searchCurrent();
    rereadAll();
  }, [bootstrap, credentials, connectivity, takeBootstrap, mountedRef, searchCurrent, rereadAll]);

  const refreshCatalog = useCallback(async () => {
    dispatch({ type: "refreshing", running: true });
    setErrorMessage(null);
    showNotice(null);
    try {
      takeBootstrap(await bootstrap(credentials));
      connectivity(true);
      await searchCurrent();
      rereadAll();
      if (mountedRef.current) showNotice("Catalog refreshed.");
    } catch (error) {
      connectivity(serverAnswered(error));
      if (mountedRef.current) setErrorMessage(refreshFailureText(error));
    } finally {
      if (mountedRef.current) dispatch({ type: "refreshing", running: false });
    }
  }, [
    bootstrap,
    credentials,
    connectivity,
    takeBootstrap,
    mountedRef,
    searchCurrent,
    rereadAll,
    setErrorMessage,
    showNotice,
  ]);

  // Start: the cached catalogue at once with a refresh behind it, or the
  // blocking bootstrap on a till that has none. A failing count leaves "Loading...".
  const latestSilentRefresh = useLatest(silentRefresh);
  const latestBlockingBootstrap = useLatest(blockingBootstrap);
  useEffect(() => {
    let live = true;
    void (async () => {
      const itemCount = await countItems();
      if (!live) return;
      if (itemCount === 0) {
        await latestBlockingBootstrap.current();
        return;
      }
      const cachedOutlet = await readOutlet().catch(() => null);
      if (!live) return;
      dispatch({ type: "cached", outlet: cachedOutlet });
      void latestSilentRefresh.current();
    })().catch(() => {});
    return () => {
      live = false;
    };
  }, [latestBlockingBootstrap, latestSilentRefresh]);

  return { boot, blockingBootstrap, silentRefresh, refreshCatalog };
}
