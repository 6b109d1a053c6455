// The ghost-click guard: a double click's second press on a screen that replaced the first's is dropped.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { GHOST_CLICK_MS, GHOST_CLICK_SLOP_PX, installGhostClickGuard } from "./ghost-clicks";

let clock = 0;
let remove: () => void = () => {};
const pressed: string[] = [];

function button(name: string, onClick: () => void = () => {}): HTMLButtonElement {
  const element = document.createElement("button");
  element.textContent = name;
  element.addEventListener("mousedown", () => pressed.push(`${name} down`));
  element.addEventListener("click", () => {
    pressed.push(name);
    onClick();
  });
  document.body.append(element);
  return element;
}

/** One press of the mouse at (x, y) on `element`, as the browser sends it, `at` ms on the clock. */
function pressAt(element: Element, x: number, y: number, at: number, detail = 1) {
  clock = at;
  const init = { bubbles: true, cancelable: true, clientX: x, clientY: y };
  element.dispatchEvent(new PointerEvent("pointerdown", init));
  element.dispatchEvent(new MouseEvent("mousedown", init));
  element.dispatchEvent(new PointerEvent("pointerup", init));
  element.dispatchEvent(new MouseEvent("mouseup", init));
  element.dispatchEvent(new MouseEvent("click", { ...init, detail }));
}

beforeEach(() => {
  clock = 0;
  pressed.length = 0;
  remove = installGhostClickGuard(window, () => clock);
});

afterEach(() => {
  remove();
  document.body.replaceChildren();
});

describe("installGhostClickGuard", () => {
  // The first press replaces the screen: "New sale" gives way to a tile.
  const replacingScreen = () => {
    const tile = { current: null as HTMLButtonElement | null };
    const newSale = button("New sale", () => {
      newSale.remove();
      tile.current = button("Bath Soap");
    });
    return { newSale, tile };
  };

  it.each([
    { case: "a double click", dx: 0, later: 60, dropped: true },
    { case: "a double click that strays a little", dx: GHOST_CLICK_SLOP_PX, later: 60, dropped: true },
    { case: "a press further off", dx: GHOST_CLICK_SLOP_PX + 1, later: 60, dropped: false },
    { case: "a press after the double-click time", dx: 0, later: GHOST_CLICK_MS + 1, dropped: false },
  ])("$case on what replaced the pressed button: dropped $dropped", ({ dx, later, dropped }) => {
    const { newSale, tile } = replacingScreen();
    pressAt(newSale, 100, 100, 1000);
    pressAt(tile.current!, 100 + dx, 100, 1000 + later);
    expect(pressed).toEqual(
      dropped ? ["New sale down", "New sale"] : ["New sale down", "New sale", "Bath Soap down", "Bath Soap"],
    );
  });

  it("lets a double click on a button that stays count twice", () => {
    const plus = button("+");
    pressAt(plus, 10, 10, 1000);
    pressAt(plus, 10, 10, 1060);
    expect(pressed).toEqual(["+ down", "+", "+ down", "+"]);
  });

  it("drops only the ghost press: a key's click and the next press go through", () => {
    const { newSale, tile } = replacingScreen();
    pressAt(newSale, 100, 100, 1000);
    pressAt(tile.current!, 100, 100, 1060);
    tile.current!.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, detail: 0 }));
    pressAt(tile.current!, 100, 100, 2000);
    expect(pressed).toEqual(["New sale down", "New sale", "Bath Soap", "Bath Soap down", "Bath Soap"]);
  });

  it("keeps the focus where the new screen put it", () => {
    const field = document.createElement("input");
    document.body.append(field);
    const { newSale, tile } = replacingScreen();
    pressAt(newSale, 100, 100, 1000);
    field.focus();
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true, clientX: 100, clientY: 100 });
    clock = 1060;
    tile.current!.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, clientX: 100, clientY: 100 }));
    tile.current!.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(field);
  });
});
