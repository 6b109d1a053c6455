// A menu that gives the keyboard focus back to where it was before it opened.
import { useRef } from "react";

function canTakeFocus(element: HTMLElement | null): element is HTMLElement {
  return element !== null && element !== document.body && element.isConnected;
}

/**
 * For a dropdown menu's root (`onOpenChange`) and content
 * (`onCloseAutoFocus`): once the menu closes, the element that had the focus
 * when it opened (the till's search field, say, where the next scan lands)
 * gets it back, rather than the menu's trigger, where a scanner's Enter
 * would open the menu again. Opened from the trigger by keyboard, that is
 * the trigger itself. The focus goes back as soon as the menu closes, not
 * when its closing animation ends: a scan may follow at once.
 */
export function useFocusReturn() {
  const before = useRef<HTMLElement | null>(null);
  return {
    onOpenChange(open: boolean) {
      if (open) {
        before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
        return;
      }
      const target = before.current;
      // Once the closed menu has let go of the focus it kept inside.
      if (canTakeFocus(target)) setTimeout(() => target.focus({ preventScroll: true }), 0);
    },
    onCloseAutoFocus(event: Event) {
      const target = before.current;
      before.current = null;
      if (!canTakeFocus(target)) return;
      event.preventDefault();
      target.focus({ preventScroll: true });
    },
  };
}
