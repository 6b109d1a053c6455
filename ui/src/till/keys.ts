// F9 and Escape work on the whole window while the till screen exists; Escape
// also while a child screen is shown in its place, F9 only where the cart is.
import { useEffect, useEffectEvent } from "react";

export interface TillKeys {
  /** Null while the cart is not on screen: the checkout's lines never change behind the cashier's back. */
  onUndo: (() => void) | null;
  onEscape: () => void;
}

export function useTillKeys(keys: TillKeys): void {
  // Always the latest handlers, without listening anew at every drawing.
  const onKeyDown = useEffectEvent((event: KeyboardEvent) => {
    if (event.key === "F9") {
      event.preventDefault();
      keys.onUndo?.();
    } else if (event.key === "Escape") {
      event.preventDefault();
      keys.onEscape();
    }
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => onKeyDown(event);
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, []);
}
