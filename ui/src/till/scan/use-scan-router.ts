// Listens to the whole window's keys, before any field or button sees them,
// and hands a scanner's burst to `onScan` as one code: its keys never type
// into the focused field (the first one, which may have, is taken back) and
// its Enter presses nothing. A person's typing passes untouched.
import { useEffect, useEffectEvent } from "react";
import { burstReader, SCAN_STALL_MS } from "./burst";

/** Held keys are a person's once no key has come for longer than a scanner may stall. */
const HELD_KEYS_TYPED_AFTER_MS = SCAN_STALL_MS + 50;

type TextField = HTMLInputElement | HTMLTextAreaElement;

/** The focused field and what it held before a run's first key. */
interface Before {
  field: TextField;
  value: string;
  selection: [number, number] | null;
}

function focusedField(): TextField | null {
  const active = document.activeElement;
  return active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement ? active : null;
}

/** A number field has no selection to read; its value is all there is. */
function selectionOf(field: TextField): [number, number] | null {
  try {
    const { selectionStart, selectionEnd } = field;
    return selectionStart === null || selectionEnd === null ? null : [selectionStart, selectionEnd];
  } catch {
    return null;
  }
}

/** Sets the field's text as typing would, so the screen's change handler sees it. */
function setFieldText(field: TextField, text: string): void {
  const prototype = field instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, "value")?.set?.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

function restore(before: Before | null): void {
  if (!before || before.field.value === before.value) return;
  setFieldText(before.field, before.value);
  if (before.selection && document.activeElement === before.field) {
    try {
      before.field.setSelectionRange(...before.selection);
    } catch {
      // A field whose type has no selection keeps its caret where it is.
    }
  }
}

/**
 * Types keys held back from a person's fast typing into the field they were
 * typed in, after all: as typing does while it still has the focus.
 */
function typeHeld(field: TextField | null, text: string): void {
  if (text === "" || !field || !field.isConnected || field.readOnly || field.disabled) return;
  const focused = document.activeElement === field;
  if (focused && typeof document.execCommand === "function" && document.execCommand("insertText", false, text)) return;
  const [start, end] = (focused ? selectionOf(field) : null) ?? [field.value.length, field.value.length];
  setFieldText(field, field.value.slice(0, start) + text + field.value.slice(end));
}

export interface RouterOptions {
  /**
   * Whether a key comes from a keyboard (a scanner is one). Keys a script
   * makes up are not, and go by untouched.
   */
  fromKeyboard?: (event: KeyboardEvent) => boolean;
}

/** Hands every scan in `target` to `onScan` until the answer is called. */
export function routeScans(
  target: Window,
  onScan: (code: string) => void,
  { fromKeyboard = (event) => event.isTrusted }: RouterOptions = {},
): () => void {
  const reader = burstReader();
  let before: Before | null = null;
  // What the run's first key was typed into: a key for anything else starts
  // a run of its own (keys a person types into the next field).
  let runTarget: EventTarget | null = null;
  let flushTimer: ReturnType<typeof setTimeout> | undefined;
  const flush = () => {
    clearTimeout(flushTimer);
    typeHeld(before?.field ?? null, reader.flush());
  };

  const listener = (event: KeyboardEvent) => {
    if (event.isComposing || !fromKeyboard(event)) return;
    clearTimeout(flushTimer);
    if (event.target !== runTarget) flush();
    const { key, timeStamp: at, ctrlKey, altKey, metaKey } = event;
    const step = reader.read({ key, at, ctrlKey, altKey, metaKey });
    if (step.kind === "pass") {
      typeHeld(before?.field ?? null, step.release);
      if (step.startsRun) {
        runTarget = event.target;
        const field = focusedField();
        before = field ? { field, value: field.value, selection: selectionOf(field) } : null;
      }
      return;
    }
    event.preventDefault();
    event.stopImmediatePropagation();
    if (step.kind === "hold") {
      // A person's quick keys are typed once no more follow.
      flushTimer = setTimeout(flush, HELD_KEYS_TYPED_AFTER_MS);
      return;
    }
    restore(before);
    before = null;
    onScan(step.code);
  };
  // A click right after quick keys finds them typed. (Not a move of the
  // focus: adding a scanned item moves it to the search field while the next
  // scan's keys may be coming.)
  const flushFirst = () => {
    if (reader.holding()) flush();
  };
  target.addEventListener("keydown", listener, { capture: true });
  target.addEventListener("pointerdown", flushFirst, { capture: true });
  return () => {
    clearTimeout(flushTimer);
    target.removeEventListener("keydown", listener, { capture: true });
    target.removeEventListener("pointerdown", flushFirst, { capture: true });
  };
}

/** While mounted, every scan in the window goes to `onScan`. */
export function useScanRouter(onScan: (code: string) => void): void {
  const deliver = useEffectEvent(onScan);
  useEffect(() => routeScans(window, (code) => deliver(code)), []);
}
