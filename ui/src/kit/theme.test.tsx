import "@testing-library/jest-dom/vitest";
import { cleanup, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ThemeModeToggle, ThemePresetPicker, ThemeProvider, useTheme } from "./index";

const modeKey = "quorvanta-pos-theme-mode";
const presetKey = "quorvanta-pos-theme-preset";
const root = document.documentElement;

// jsdom has no colour-scheme query; the tests say what the system prefers.
let systemPrefersDark = false;
beforeEach(() => {
  systemPrefersDark = false;
  window.matchMedia = (query: string) =>
    ({
      matches: query === "(prefers-color-scheme: dark)" && systemPrefersDark,
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  root.className = "";
  root.removeAttribute("data-theme");
});

function ThemeReadout() {
  const { mode, preset } = useTheme();
  return <output data-testid="theme">{`${mode}/${preset}`}</output>;
}

function startPage() {
  return render(
    <ThemeProvider defaultMode="system">
      <ThemeReadout />
      <ThemePresetPicker />
      <ThemeModeToggle />
    </ThemeProvider>,
  );
}

async function choose(menu: "Toggle theme" | "Choose theme", entry: string) {
  const user = userEvent.setup();
  await user.click(screen.getByRole("button", { name: menu }));
  await user.click(await screen.findByRole("menuitem", { name: entry }));
}

describe("ThemeProvider", () => {
  it.each([
    [true, "dark"],
    [false, "light"],
  ])("with nothing stored follows the system (dark %s) and uses neutral", (dark, modeClass) => {
    systemPrefersDark = dark;
    startPage();
    expect(screen.getByTestId("theme")).toHaveTextContent("system/neutral");
    expect(root.classList.value).toBe(modeClass);
    expect(root).toHaveAttribute("data-theme", "neutral");
    expect(localStorage.getItem(modeKey)).toBeNull();
    expect(localStorage.getItem(presetKey)).toBeNull();
  });

  it("stores the chosen mode and preset and restores them at the next start", async () => {
    const page = startPage();
    await choose("Toggle theme", "Dark");
    await choose("Choose theme", "Orchid");
    expect(localStorage.getItem(modeKey)).toBe("dark");
    expect(localStorage.getItem(presetKey)).toBe("orchid");
    expect(root.classList.value).toBe("dark");
    expect(root).toHaveAttribute("data-theme", "orchid");

    page.unmount();
    root.className = "";
    root.removeAttribute("data-theme");
    startPage();
    expect(screen.getByTestId("theme")).toHaveTextContent("dark/orchid");
    expect(root.classList.value).toBe("dark");
    expect(root).toHaveAttribute("data-theme", "orchid");
  });

  it("a stored system mode reads the system's scheme at each start", () => {
    localStorage.setItem(modeKey, "system");
    systemPrefersDark = true;
    startPage().unmount();
    expect(root.classList.value).toBe("dark");
    systemPrefersDark = false;
    startPage();
    expect(root.classList.value).toBe("light");
  });

  it("reads the system's scheme only when a mode is chosen", async () => {
    startPage();
    expect(root.classList.value).toBe("light");
    systemPrefersDark = true;
    expect(root.classList.value).toBe("light");
    await choose("Toggle theme", "System");
    expect(root.classList.value).toBe("dark");
    await choose("Toggle theme", "Light");
    expect(root.classList.value).toBe("light");
    expect(localStorage.getItem(modeKey)).toBe("light");
  });

  it("treats an empty stored text as nothing stored and takes other texts as they are", () => {
    localStorage.setItem(modeKey, "");
    localStorage.setItem(presetKey, "sepia");
    startPage();
    expect(screen.getByTestId("theme")).toHaveTextContent("system/sepia");
    expect(root).toHaveAttribute("data-theme", "sepia");
  });

  it("honours its defaults and storage keys", async () => {
    localStorage.setItem("other-preset", "rusty");
    render(
      <ThemeProvider
        defaultMode="dark"
        defaultPreset="orchid"
        modeStorageKey="other-mode"
        presetStorageKey="other-preset"
      >
        <ThemeReadout />
        <ThemeModeToggle />
      </ThemeProvider>,
    );
    expect(screen.getByTestId("theme")).toHaveTextContent("dark/rusty");
    await choose("Toggle theme", "Light");
    expect(localStorage.getItem("other-mode")).toBe("light");
    expect(localStorage.getItem(modeKey)).toBeNull();
  });

  it("the preset menu marks the current preset in semibold; the mode menu marks nothing", async () => {
    localStorage.setItem(presetKey, "rusty");
    startPage();
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Choose theme" }));
    const entries = await screen.findAllByRole("menuitem");
    expect(entries.map((entry) => entry.textContent)).toEqual(["Neutral", "Orchid", "Rusty"]);
    expect(entries.map((entry) => entry.classList.contains("font-semibold"))).toEqual([false, false, true]);
    await user.keyboard("{Escape}");

    await user.click(screen.getByRole("button", { name: "Toggle theme" }));
    const modes = await screen.findAllByRole("menuitem");
    expect(modes.map((entry) => entry.textContent)).toEqual(["Light", "Dark", "System"]);
    expect(modes.some((entry) => entry.classList.contains("font-semibold"))).toBe(false);
  });

  it.each([
    ["Choose theme", "Orchid"],
    ["Toggle theme", "Dark"],
  ])("%s gives the focus back to the field that had it, where the next scan lands", async (menu, entry) => {
    render(
      <ThemeProvider>
        <input aria-label="Search" autoFocus />
        <ThemePresetPicker />
        <ThemeModeToggle />
      </ThemeProvider>,
    );
    const user = userEvent.setup();
    expect(screen.getByLabelText("Search")).toHaveFocus();
    await choose(menu as "Toggle theme" | "Choose theme", entry);
    await waitFor(() => expect(screen.getByLabelText("Search")).toHaveFocus());
    await user.keyboard("8964000000011{Enter}");
    expect(screen.getByLabelText("Search")).toHaveValue("8964000000011");
    expect(screen.queryByRole("menuitem")).toBeNull();

    // Opened from its button by keyboard, the menu gives the focus back to the button.
    screen.getByRole("button", { name: menu }).focus();
    await user.keyboard("{Enter}");
    expect(await screen.findAllByRole("menuitem")).toHaveLength(3);
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.getByRole("button", { name: menu })).toHaveFocus());
  });

  it("useTheme outside a provider is an error", () => {
    expect(() => renderHook(() => useTheme())).toThrow(/ThemeProvider/);
  });
});
