// The scan router on keys with the times a keyboard gives them: a burst
// becomes one scan and leaves the focused field as it was; typing passes.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SCAN_KEY_GAP_MS } from "./burst";
import { routeScans } from "./use-scan-router";

/** A key as a keyboard sends it: its own time, and its default typing unless refused. */
function press(key: string, at: number): boolean {
  const target = document.activeElement ?? document.body;
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  Object.defineProperty(event, "timeStamp", { value: at });
  const typed = target.dispatchEvent(event);
  if (typed && key.length === 1 && target instanceof HTMLInputElement) {
    target.setRangeText(key, target.selectionStart ?? 0, target.selectionEnd ?? 0, "end");
    target.dispatchEvent(new Event("input", { bubbles: true }));
  }
  return typed;
}

function typeAt(text: string, start: number, gap: number): number {
  let at = start;
  for (const key of text) {
    press(key, at);
    at += gap;
  }
  return at;
}

/** A field bound to state, as the screens' amount fields are. */
function AmountField() {
  const [text, setText] = useState("12");
  return (
    <>
      <input aria-label="Amount" value={text} onChange={(event) => setText(event.target.value)} />
      <output>{text}</output>
      <input aria-label="Note" />
    </>
  );
}

describe("routeScans", () => {
  const onScan = vi.fn();
  const onFieldKey = vi.fn();
  let stop = () => {};

  beforeEach(() => {
    onScan.mockReset();
    onFieldKey.mockReset();
    stop = routeScans(window, onScan, { fromKeyboard: () => true });
    render(<AmountField />);
    const field = screen.getByLabelText<HTMLInputElement>("Amount");
    field.addEventListener("keydown", (event) => onFieldKey(event.key));
    field.focus();
    field.setSelectionRange(2, 2);
  });
  afterEach(() => {
    stop();
    cleanup();
  });

  const field = () => screen.getByLabelText<HTMLInputElement>("Amount");

  it("hands a burst ending in Enter over as one scan; the field and its state keep what they held", () => {
    const end = typeAt("8964000003022", 1000, 2);
    expect(press("Enter", end)).toBe(false);
    expect(onScan).toHaveBeenCalledExactlyOnceWith("8964000003022");
    expect(field().value).toBe("12");
    expect(screen.getByRole("status")).toHaveTextContent(/^12$/);
    // Only the first key reached the field's own handlers; the Enter did not.
    expect(onFieldKey.mock.calls).toEqual([["8"]]);
  });

  it("lets a person's typing and Enter through untouched", () => {
    const end = typeAt("345", 1000, SCAN_KEY_GAP_MS + 10);
    expect(press("Enter", end)).toBe(true);
    expect(onScan).not.toHaveBeenCalled();
    expect(field().value).toBe("12345");
    expect(onFieldKey.mock.calls.map(([key]) => key)).toEqual(["3", "4", "5", "Enter"]);
  });

  it("types two quick keys once the next key is slow, or at a click", () => {
    typeAt("34", 1000, 2);
    expect(field().value).toBe("123");
    press("5", 1100);
    expect(field().value).toBe("12345");
    typeAt("67", 1200, 2);
    window.dispatchEvent(new Event("pointerdown"));
    expect(field().value).toBe("1234567");
    expect(screen.getByRole("status")).toHaveTextContent("1234567");
    expect(onScan).not.toHaveBeenCalled();
  });

  it("quick keys for the next field are its own, and those before them stay in the first", () => {
    typeAt("34", 1000, 2);
    screen.getByLabelText("Note").focus();
    typeAt("ok", 1004, 2);
    window.dispatchEvent(new Event("pointerdown"));
    expect(field().value).toBe("1234");
    expect(screen.getByLabelText<HTMLInputElement>("Note").value).toBe("ok");
  });

  it("takes scans back to back, each whole", () => {
    let at = typeAt("ABC-1", 1000, 2);
    press("Enter", at);
    at = typeAt("ABC-2", at + 2, 2);
    press("Enter", at);
    expect(onScan.mock.calls).toEqual([["ABC-1"], ["ABC-2"]]);
    expect(field().value).toBe("12");
  });
});
