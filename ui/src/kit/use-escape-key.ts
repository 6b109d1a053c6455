// Escape as the keyboard's way back: a screen's "Back" or "Cancel" answers it.
import { useEffect, useEffectEvent } from "react";

/**
 * Calls `onEscape` when Escape is pressed anywhere in the window while
 * `enabled`; `null` is never called (a view with no way back, such as a sale
 * being recorded). A key that something open on the screen took first (a
 * select or a menu closes itself on Escape and marks the key handled) is left
 * alone, as is a held-down key, and the key is marked handled here, so one
 * press goes back one step only.
 */
export function useEscapeKey(onEscape: (() => void) | null, enabled = true): void {
  const goBack = useEffectEvent(() => onEscape?.());
  const active = enabled && onEscape !== null;
  useEffect(() => {
    if (!active) return;
    const listener = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || event.isComposing || event.repeat) return;
      if (event.target instanceof Element && event.target.closest('[role="listbox"], [role="menu"]')) return;
      event.preventDefault();
      goBack();
    };
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, [active]);
}
