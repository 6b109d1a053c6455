// The looks and colour presets the page offers, and the context that holds the choice.
import { createContext, useContext } from "react";

export type ThemeMode = "light" | "dark" | "system";
export type ThemePresetId = "neutral" | "orchid" | "rusty";

export const themePresets: ReadonlyArray<{ id: ThemePresetId; label: string }> = [
  { id: "neutral", label: "Neutral" },
  { id: "orchid", label: "Orchid" },
  { id: "rusty", label: "Rusty" },
];

export type ThemeValue = {
  mode: ThemeMode;
  setMode: (mode: ThemeMode) => void;
  preset: ThemePresetId;
  setPreset: (preset: ThemePresetId) => void;
};

export const ThemeContext = createContext<ThemeValue | null>(null);

export function useTheme(): ThemeValue {
  const theme = useContext(ThemeContext);
  if (!theme) throw new Error("useTheme must be used inside a ThemeProvider");
  return theme;
}
