// Escape as the cashier's "back" on the till's child screens: each screen
// names where it leads from the view it shows.
import { useEffect, useEffectEvent } from "react";

/**
 * Calls `back` when Escape is pressed anywhere in the window; `null` while
 * the view has no way back (a sale being recorded). A held-down key goes
 * back one step only, and an Escape that closes an open list or menu
 * closes only that.
 */
export function useEscapeBack(back: (() => void) | null): void {
  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.repeat || back === null) return;
    if (event.target instanceof Element && event.target.closest('[role="listbox"], [role="menu"]')) return;
    back();
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKeyDown(event);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);
}
