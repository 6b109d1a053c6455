// The scan router on keys with the times a keyboard gives them: a burst
// becomes one scan and leaves the focused field as it was; typing passes.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { KeyRun } from "../../shell/keys";
import { SCAN_KEY_GAP_MS, SCAN_STALL_MS, SHELL_QUIET_MS } from "./burst";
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

/** The amount field on show, focused with its caret at the end; its own key handler told each key. */
function showAmountField(onFieldKey: (key: string) => void): void {
  render(<AmountField />);
  const field = screen.getByLabelText<HTMLInputElement>("Amount");
  field.addEventListener("keydown", (event) => onFieldKey(event.key));
  field.focus();
  field.setSelectionRange(2, 2);
}

describe("routeScans", () => {
  const onScan = vi.fn();
  const onFieldKey = vi.fn();
  let stop = () => {};

  beforeEach(() => {
    onScan.mockReset();
    onFieldKey.mockReset();
    stop = routeScans(window, onScan, { fromKeyboard: () => true });
    showAmountField(onFieldKey);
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

  it("a busy page that gets a code's keys long after each other still reads one scan, by their own times", () => {
    vi.useFakeTimers();
    try {
      press("8", 1000);
      press("9", 1001);
      // The page was busy: its timers ran before the web view handed it the next key.
      vi.advanceTimersByTime(1000);
      expect(field().value).toBe("1289");
      typeAt("64000003022", 1001, 0);
      expect(press("Enter", 1002)).toBe(false);
      expect(onScan).toHaveBeenCalledExactlyOnceWith("8964000003022");
      expect(field().value).toBe("12");
    } finally {
      vi.useRealTimers();
    }
  });

  it("types a rollover once a scanner's next key would have come, and waits out a scanner's stall", () => {
    vi.useFakeTimers();
    try {
      typeAt("34", 1000, 8);
      vi.advanceTimersByTime(SCAN_KEY_GAP_MS + SHELL_QUIET_MS);
      expect(field().value).toBe("1234");
      // At a scanner's pace for three keys: the code goes on after a stall.
      const at = typeAt("890", 2000, 2);
      vi.advanceTimersByTime(SCAN_STALL_MS - 10);
      expect(field().value).toBe("12348");
      typeAt("12", at + SCAN_STALL_MS - 10, 2);
      press("Enter", at + SCAN_STALL_MS - 6);
      expect(onScan).toHaveBeenCalledExactlyOnceWith("89012");
      expect(field().value).toBe("1234");
    } finally {
      vi.useRealTimers();
    }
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

/** Held keys as the shell hands them over: each `gap` ms after the one before. */
function heldKeys(text: string, gap: number, enter = true): KeyRun["keys"] {
  const keys = [...text].map((key) => ({ key, gap, lag: 0 }));
  return enter ? [...keys, { key: "Enter", gap, lag: 0 }] : keys;
}

describe("routeScans with runs the shell held back", () => {
  const onScan = vi.fn();
  const onFieldKey = vi.fn();
  let stop = () => {};
  let handOver: (run: KeyRun) => void = () => {};
  let stopped = false;

  beforeEach(() => {
    onScan.mockReset();
    onFieldKey.mockReset();
    stopped = false;
    stop = routeScans(window, onScan, {
      fromKeyboard: () => true,
      heldRuns: (onRun) => {
        handOver = onRun;
        return () => {
          stopped = true;
        };
      },
    });
    showAmountField(onFieldKey);
  });
  afterEach(() => {
    vi.useRealTimers();
    stop();
    cleanup();
  });

  const field = () => screen.getByLabelText<HTMLInputElement>("Amount");

  it("reads a scan from the first key and the run after it, whichever reaches the page first", () => {
    for (const runFirst of [false, true]) {
      onScan.mockReset();
      const at = 1000 + (runFirst ? 1000 : 0);
      const run = { lead: "8", leadTime: at, keys: heldKeys("964000003022", 2) };
      if (runFirst) handOver(run);
      expect(press("8", at)).toBe(!runFirst);
      if (!runFirst) handOver(run);
      expect(onScan).toHaveBeenCalledExactlyOnceWith("8964000003022");
      expect(field().value).toBe("12");
      expect(screen.getByRole("status")).toHaveTextContent(/^12$/);
    }
    expect(onFieldKey.mock.calls).toEqual([["8"], ["8"]]);
  });

  it("waits for the run's own first key, not an earlier key of the same character still on its way", () => {
    // The keyboard's clock runs 500 ms behind the page's here.
    press("8", 1500);
    handOver({ lead: "8", leadTime: 1000, keys: heldKeys("964000003022", 2) });
    expect(onScan).toHaveBeenCalledExactlyOnceWith("8964000003022");
    handOver({ lead: "8", leadTime: 3000, keys: heldKeys("964000003022", 2) });
    press("8", 2600); // a person's key, typed before the scan
    expect(onScan).toHaveBeenCalledOnce();
    expect(field().value).toBe("128");
    press("8", 3500);
    expect(onScan).toHaveBeenCalledTimes(2);
    expect(field().value).toBe("128");
  });

  it("reads codes back to back, the next one's first key held too", () => {
    press("A", 1000);
    handOver({ lead: "A", leadTime: 1000, keys: heldKeys("BC-1", 2) });
    handOver({ lead: null, leadTime: null, keys: heldKeys("ABC-2", 3) });
    expect(onScan.mock.calls).toEqual([["ABC-1"], ["ABC-2"]]);
    expect(field().value).toBe("12");
  });

  it("types a person's quick keys once the next key is slow, or at a click", () => {
    press("3", 1000);
    handOver({ lead: "3", leadTime: 1000, keys: heldKeys("4", 12, false) });
    expect(field().value).toBe("123");
    press("5", 1100);
    expect(field().value).toBe("12345");
    press("6", 1200);
    handOver({ lead: "6", leadTime: 1200, keys: heldKeys("7", 8, false) });
    window.dispatchEvent(new Event("pointerdown"));
    expect(field().value).toBe("1234567");
    expect(screen.getByRole("status")).toHaveTextContent("1234567");
    expect(onScan).not.toHaveBeenCalled();
  });

  it("types quick keys after a while when no key follows", () => {
    vi.useFakeTimers();
    press("3", 1000);
    handOver({ lead: "3", leadTime: 1000, keys: heldKeys("4", 12, false) });
    vi.runAllTimers();
    expect(field().value).toBe("1234");
  });

  it("a run cut short by a key that does not belong is typed before that key acts", () => {
    press("3", 1000);
    handOver({ lead: "3", leadTime: 1000, keys: heldKeys("45", 2, false) });
    expect(press("ArrowLeft", 1006)).toBe(true);
    expect(field().value).toBe("12345");
    expect(onFieldKey.mock.calls.map(([key]) => key)).toEqual(["3", "ArrowLeft"]);
    expect(onScan).not.toHaveBeenCalled();
  });

  // How long held keys wait for more before they are typed: a person's
  // rollover (too few keys to be a scanner's) only as long as a scanner's
  // next key could take to come through the shell; a run already at a
  // scanner's pace as long as a scanner may stall.
  it.each<[string, string, number, number]>([
    ["two quick keys, a rollover", "4", SCAN_KEY_GAP_MS + SHELL_QUIET_MS, 0],
    ["three quick keys, a scanner's pace", "45", SCAN_STALL_MS + 50, SCAN_STALL_MS],
  ])("types %s once a scanner's next key would have come", (_case, held, typedAfter, stillHeldAt) => {
    vi.useFakeTimers();
    press("3", 1000);
    handOver({ lead: "3", leadTime: 1000, keys: heldKeys(held, 8, false) });
    vi.advanceTimersByTime(stillHeldAt);
    expect(field().value).toBe("123");
    vi.advanceTimersByTime(typedAfter - stillHeldAt - 1);
    expect(field().value).toBe("123");
    vi.advanceTimersByTime(1);
    expect(field().value).toBe(`123${held}`);
    expect(onScan).not.toHaveBeenCalled();
  });

  it("a scanner's code held in two runs is one scan, though the page's timers ran between them", () => {
    vi.useFakeTimers();
    press("8", 1000);
    handOver({ lead: "8", leadTime: 1000, keys: heldKeys("9", 1, false) });
    vi.advanceTimersByTime(1000);
    expect(field().value).toBe("1289");
    handOver({ lead: null, leadTime: null, keys: heldKeys("64000003022", 1) });
    expect(onScan).toHaveBeenCalledExactlyOnceWith("8964000003022");
    expect(field().value).toBe("12");
  });

  it("a scanner's code held in two runs is one scan, its second run after the shell's quiet time", () => {
    vi.useFakeTimers();
    press("8", 1000);
    handOver({ lead: "8", leadTime: 1000, keys: heldKeys("9", 2, false) });
    vi.advanceTimersByTime(SCAN_KEY_GAP_MS + SHELL_QUIET_MS - 1);
    handOver({ lead: null, leadTime: null, keys: heldKeys("64000003022", 2) });
    expect(onScan).toHaveBeenCalledExactlyOnceWith("8964000003022");
    vi.runAllTimers();
    expect(field().value).toBe("12");
  });

  it("reads a run whose first key never comes after a while, as typing", () => {
    vi.useFakeTimers();
    handOver({ lead: "3", leadTime: 1000, keys: heldKeys("45", 2, false) });
    expect(field().value).toBe("12");
    vi.runAllTimers();
    expect(field().value).toBe("1245");
  });

  it("stops asking the shell once unmounted", () => {
    expect(stopped).toBe(false);
    stop();
    expect(stopped).toBe(true);
    stop = () => {};
  });
});
