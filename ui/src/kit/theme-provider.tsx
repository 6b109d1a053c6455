// Holds the chosen look and colour preset, kept in the page's storage, and applies them to the page.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { ThemeContext, type ThemeMode, type ThemePresetId, type ThemeValue } from "./theme";

export type ThemeProviderProps = {
  children?: ReactNode;
  defaultMode?: ThemeMode;
  defaultPreset?: ThemePresetId;
  modeStorageKey?: string;
  presetStorageKey?: string;
};

// The system's scheme is read only when a mode is applied, not followed live.
function applyMode(mode: ThemeMode) {
  const root = document.documentElement;
  root.classList.remove("light", "dark");
  if (mode === "system") {
    const dark = window.matchMedia("(prefers-color-scheme: dark)").matches;
    root.classList.add(dark ? "dark" : "light");
  } else {
    root.classList.add(mode);
  }
}

// "neutral" is set too; it has no colour set of its own, so the base applies.
function applyPreset(preset: ThemePresetId) {
  document.documentElement.setAttribute("data-theme", preset);
}

// A stored text is taken as it is; an unknown one shows light or neutral colours.
function readStored<T extends string>(key: string, fallback: T): T {
  return (localStorage.getItem(key) || fallback) as T;
}

export function ThemeProvider({
  children,
  defaultMode = "system",
  defaultPreset = "neutral",
  modeStorageKey = "quorvanta-pos-theme-mode",
  presetStorageKey = "quorvanta-pos-theme-preset",
}: ThemeProviderProps) {
  const [mode, setModeState] = useState(() => readStored(modeStorageKey, defaultMode));
  const [preset, setPresetState] = useState(() => readStored(presetStorageKey, defaultPreset));

  useEffect(() => applyMode(mode), [mode]);
  useEffect(() => applyPreset(preset), [preset]);

  const value = useMemo<ThemeValue>(
    () => ({
      mode,
      preset,
      setMode: (next) => {
        localStorage.setItem(modeStorageKey, next);
        // Choosing "system" again re-reads the system's scheme.
        applyMode(next);
        setModeState(next);
      },
      setPreset: (next) => {
        localStorage.setItem(presetStorageKey, next);
        setPresetState(next);
      },
    }),
    [mode, preset, modeStorageKey, presetStorageKey],
  );

  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
