// A menu that gives the keyboard focus back to where it was before it opened.
import { useRef } from "react";

/**
 * For a dropdown menu's root (`onOpenChange`) and content
 * (`onCloseAutoFocus`): once the menu closes, the element that had the focus
 * when it opened (the till's search field, say, where the next scan lands)
 * gets it back, rather than the menu's trigger, where a scanner's Enter
 * would open the menu again. Opened from the trigger by keyboard, that is
 * the trigger itself.
 */
export function useFocusReturn() {
  const before = useRef<HTMLElement | null>(null);
  return {
    onOpenChange(open: boolean) {
      if (open) before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    },
    onCloseAutoFocus(event: Event) {
      const target = before.current;
      before.current = null;
      if (target === null || target === document.body || !target.isConnected) return;
      event.preventDefault();
      target.focus({ preventScroll: true });
    },
  };
}
