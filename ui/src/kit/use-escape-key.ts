// Escape as the keyboard's way back: a screen's "Back" or "Cancel" answers it.
import { useEffect, useEffectEvent } from "react";

/**
 * Calls `onEscape` when Escape is pressed anywhere in the window while
 * `enabled`. A key that something open on the screen took first (a select or
 * a menu closes itself on Escape and marks the key handled) is left alone, and
 * the key is marked handled here, so one press goes back one step only.
 */
export function useEscapeKey(onEscape: () => void, enabled = true): void {
  const goBack = useEffectEvent(() => onEscape());
  useEffect(() => {
    if (!enabled) return;
    const listener = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
      event.preventDefault();
      goBack();
    };
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, [enabled]);
}
