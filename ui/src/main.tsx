import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { AppRoot, PendingTillScreen } from "./app";
import { ThemeProvider } from "./kit";
import { invoke } from "./shell/invoke";

// Reachable from automation and the browser console of development builds.
declare global {
  interface Window {
    __qpos?: { invoke: typeof invoke };
  }
}
window.__qpos = { invoke };

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ThemeProvider defaultMode="system">
        <AppRoot TillScreen={PendingTillScreen} />
      </ThemeProvider>
    </StrictMode>,
  );
}
