// Drops the press that lands on a screen which has just replaced the one under the pointer.

/**
 * How long after a press a second one at the same place counts as the rest
 * of a double click (desktops use 400-500 ms).
 */
export const GHOST_CLICK_MS = 500;

/** How far a double click's second press may stray from its first, in CSS pixels. */
export const GHOST_CLICK_SLOP_PX = 8;

interface Press {
  x: number;
  y: number;
  time: number;
  target: Node;
}

/** The events of one press, from pointer down to the click it makes. */
const pressEvents = ["mousedown", "pointerup", "mouseup", "click", "dblclick", "auxclick", "contextmenu"] as const;

/**
 * Whether `press` is the second press of a double click whose first press
 * (`previous`) changed the screen: it comes within the double-click time, at
 * the same place, and what the first press was on is gone from the page.
 * A second press on what is still there (a "+" pressed twice) is the
 * cashier's own.
 */
export function isGhostPress(previous: Press | null, press: Omit<Press, "target">): boolean {
  if (previous === null || previous.target.isConnected) return false;
  const near = Math.hypot(press.x - previous.x, press.y - previous.y) <= GHOST_CLICK_SLOP_PX;
  return near && press.time - previous.time <= GHOST_CLICK_MS;
}

/**
 * Listens once for the whole page, before any screen sees the events: a
 * double click on "New sale", "Continue" or "Back" must not press the tile
 * or button that took the button's place. The ghost press is dropped whole,
 * its focus change included, so the focus stays where the new screen put it.
 * Keys, and clicks made by script, are never touched. Gives back the removal.
 */
export function installGhostClickGuard(target: Window, now: () => number = () => performance.now()): () => void {
  let previous: Press | null = null;
  let dropping = false;
  const drop = (event: Event) => {
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  const onPointerDown = (event: Event) => {
    const { clientX: x, clientY: y } = event as MouseEvent;
    const press = { x, y, time: now() };
    dropping = isGhostPress(previous, press);
    if (dropping) {
      drop(event);
      return;
    }
    previous = event.target instanceof Node ? { ...press, target: event.target } : null;
  };
  const onPressEvent = (event: Event) => {
    // A click with no count comes from a key (Enter or Space on a button), never from the dropped press.
    const fromKey = event.type === "click" && (event as MouseEvent).detail === 0;
    if (dropping && !fromKey) drop(event);
  };
  target.addEventListener("pointerdown", onPointerDown, true);
  for (const type of pressEvents) target.addEventListener(type, onPressEvent, true);
  return () => {
    target.removeEventListener("pointerdown", onPointerDown, true);
    for (const type of pressEvents) target.removeEventListener(type, onPressEvent, true);
  };
}
