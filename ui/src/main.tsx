// The page's entry: draws the application root into the document.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { AppRoot, readCredentials } from "./app";
import { WiredTillScreen } from "./app/wired-till-screen";
import { installGhostClickGuard, ThemeProvider } from "./kit";
import { invoke } from "./shell/invoke";
import type { UpkeepDevHooks } from "./upkeep/dev-hooks";

// Reachable from automation and the browser console of development builds.
declare global {
  interface Window {
    __qpos?: { invoke: typeof invoke; upkeep?: UpkeepDevHooks };
  }
}
window.__qpos = { invoke };
// Set by the build of a development till; a release page leaves it out.
if (import.meta.env.VITE_QPOS_DEV_HOOKS === "1") {
  void import("./upkeep/dev-hooks").then(({ makeUpkeepDevHooks }) => {
    if (window.__qpos) window.__qpos.upkeep = makeUpkeepDevHooks();
  });
}

// Once for the page: a double click that changes the screen presses nothing on the next one.
installGhostClickGuard(window);

const root = document.getElementById("root");
if (root) {
  // The stored credentials decide the first screen: read before the first
  // render (the page's "Loading..." shows meanwhile), it draws that screen
  // at once.
  void readCredentials().then((storedCredentials) => {
    createRoot(root).render(
      <StrictMode>
        <ThemeProvider defaultMode="system">
          <AppRoot TillScreen={WiredTillScreen} storedCredentials={storedCredentials} />
        </ThemeProvider>
      </StrictMode>,
    );
  });
}
