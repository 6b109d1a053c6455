// Listens to the whole window's keys, before any field or button sees them,
// and hands a scanner's burst to `onScan` as one code: its keys never type
// into the focused field (the first one, which may have, is taken back) and
// its Enter presses nothing. A person's typing passes untouched. Keys the
// shell held back and handed over as a run are read the same way, timed by
// the keyboard's clock as the shell gives it.
import { useEffect, useEffectEvent } from "react";
import type { KeyRun } from "../../shell/keys";
import { replaceFieldText, type TextField } from "../field-text";
import { type BurstStep, burstReader, isModifierKey, SCAN_KEY_GAP_MS, SCAN_STALL_MS, SHELL_QUIET_MS } from "./burst";
import { listenToHeldRuns } from "./held-runs";

/** Held keys of a scanner's run are a person's once no key has come for longer than a scanner may stall. */
const HELD_KEYS_TYPED_AFTER_MS = SCAN_STALL_MS + 50;

/**
 * Quick keys too few to be a scanner's yet are typed once a scanner's next
 * key would have come: within the scan gap, and the shell holding it for
 * its quiet time when no Enter follows.
 */
const QUICK_KEYS_TYPED_AFTER_MS = SCAN_KEY_GAP_MS + SHELL_QUIET_MS;

/** How far a run's first key may lie from its time by the keyboard's clock (whole milliseconds, rounded). */
const LEAD_MATCH_MS = 2;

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
  replaceFieldText(field, () => Object.getOwnPropertyDescriptor(prototype, "value")?.set?.call(field, text));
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

/** The shell's runs of held keys, as `listenToHeldRuns` hands them over. */
export type HeldRuns = (onRun: (run: KeyRun) => void) => () => void;

export interface RouterOptions {
  /**
   * Whether a key comes from a keyboard (a scanner is one). Keys a script
   * makes up are not, and go by untouched.
   */
  fromKeyboard?: (event: KeyboardEvent) => boolean;
  /** Where runs of keys the shell held back come from; none by default. */
  heldRuns?: HeldRuns;
}

/** Hands every scan in `target` to `onScan` until the answer is called. */
export function routeScans(
  target: Window,
  onScan: (code: string) => void,
  { fromKeyboard = (event) => event.isTrusted, heldRuns }: RouterOptions = {},
): () => void {
  const reader = burstReader();
  let before: Before | null = null;
  // What the run's first key was typed into: a key for anything else starts
  // a run of its own (keys a person types into the next field).
  let runTarget: EventTarget | null = null;
  let flushTimer: ReturnType<typeof setTimeout> | undefined;
  // The time of the last key read (not a modifier), on the keys' own clock:
  // a held key comes `gap` after it.
  let lastAt = Number.NEGATIVE_INFINITY;
  // The last character that reached the page as a key, which a run from the
  // shell may follow on from; and the runs that came before their first key
  // did (the web view still had it queued), read once it comes.
  let lead: { key: string; at: number; seen: number } | null = null;
  // The page's key times less the keyboard's own, learnt from each run's
  // first key: a run's first key is told from an earlier key of the same
  // character that the web view still had queued.
  let clockOffset: number | null = null;
  const leads = (key: { key: string; at: number } | null, run: KeyRun): boolean =>
    key !== null &&
    key.key === run.lead &&
    (clockOffset === null || run.leadTime === null || Math.abs(key.at - run.leadTime - clockOffset) <= LEAD_MATCH_MS);
  const early: KeyRun[] = [];
  let earlyTimer: ReturnType<typeof setTimeout> | undefined;
  // The web view may type a key's character after the page has read the run
  // that followed the key (a capital's, with Shift): the first character of
  // a scan, taken back or typed here already, is refused when it comes late.
  let lateKey: { field: TextField; text: string } | null = null;
  let typing = false;
  const type = (field: TextField | null, text: string) => {
    typing = true;
    try {
      typeHeld(field, text);
    } finally {
      typing = false;
    }
  };

  const flush = () => {
    clearTimeout(flushTimer);
    type(before?.field ?? null, reader.flush());
  };
  const holdUntilQuiet = () => {
    clearTimeout(flushTimer);
    // A person's quick keys are typed once no more follow. The run stays
    // open: a loaded page may get the next key of a scanner's run later than
    // this, and the keys' own times tell whether it follows on.
    flushTimer = setTimeout(
      () => type(before?.field ?? null, reader.release()),
      reader.scannerPaced() ? HELD_KEYS_TYPED_AFTER_MS : QUICK_KEYS_TYPED_AFTER_MS,
    );
  };
  const startRun = (typedInto: EventTarget | null) => {
    runTarget = typedInto;
    const field = focusedField();
    before = field ? { field, value: field.value, selection: selectionOf(field) } : null;
  };
  /** Acts on a step; answers whether the key is the page's to type. */
  const act = (step: BurstStep, typedInto: EventTarget | null): boolean => {
    if (step.kind === "pass") {
      type(before?.field ?? null, step.release);
      if (step.startsRun) startRun(typedInto);
      return true;
    }
    if (step.kind === "hold") {
      holdUntilQuiet();
      return false;
    }
    if (before) lateKey = { field: before.field, text: step.code.charAt(0) };
    restore(before);
    before = null;
    onScan(step.code);
    return false;
  };

  /** Reads one run of held keys; they never reached the page as keys. */
  const readRun = ({ keys }: KeyRun) => {
    clearTimeout(flushTimer);
    lead = null;
    for (const { key, gap } of keys) {
      lastAt += gap;
      const step = reader.read({ key, at: lastAt, ctrlKey: false, altKey: false, metaKey: false });
      if (!act(step, document.activeElement)) continue;
      if (key !== "Enter") {
        type(before?.field ?? null, key);
      } else {
        // The shell holds an Enter only after enough characters to make a
        // scan; should the page still read it otherwise, it presses as one.
        document.activeElement?.dispatchEvent(
          new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }),
        );
      }
    }
  };
  /** Reads the runs whose first key has come; the others wait for theirs, a while. */
  const readEarlyRuns = (force = false) => {
    clearTimeout(earlyTimer);
    for (let run = early[0]; run !== undefined; run = early[0]) {
      const led =
        run.lead === null || (leads(lead, run) && performance.now() - (lead?.seen ?? 0) <= HELD_KEYS_TYPED_AFTER_MS);
      if (!led && !force) break;
      if (led && lead && run.leadTime !== null) clockOffset = lead.at - run.leadTime;
      early.shift();
      readRun(run);
    }
    if (early.length > 0) earlyTimer = setTimeout(() => readEarlyRuns(true), HELD_KEYS_TYPED_AFTER_MS);
  };
  const onRun = (run: KeyRun) => {
    early.push(run);
    readEarlyRuns();
  };

  const listener = (event: KeyboardEvent) => {
    if (event.isComposing || !fromKeyboard(event)) return;
    lateKey = null;
    clearTimeout(flushTimer);
    if (event.target !== runTarget) flush();
    const { key, timeStamp: at, ctrlKey, altKey, metaKey } = event;
    const step = reader.read({ key, at, ctrlKey, altKey, metaKey });
    if (!isModifierKey(key)) {
      lastAt = at;
      lead = key.length === 1 ? { key, at, seen: performance.now() } : null;
    }
    const types = act(step, event.target);
    const waiting = early[0];
    const runWaits = waiting !== undefined && waiting.lead !== null && leads(lead, waiting);
    if (types && runWaits) {
      // Its run came first: the key goes into the field now, before the run
      // is read, as it would have.
      event.preventDefault();
      const field = before?.field ?? null;
      type(field, key);
      if (field) lateKey = { field, text: key };
    } else if (!types) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
    if (runWaits) readEarlyRuns();
  };
  const refuseLateKey = (event: InputEvent) => {
    if (typing || !lateKey || event.inputType !== "insertText") return;
    if (event.target !== lateKey.field || event.data !== lateKey.text) return;
    lateKey = null;
    event.preventDefault();
  };
  // A click right after quick keys finds them typed. (Not a move of the
  // focus: adding a scanned item moves it to the search field while the next
  // scan's keys may be coming.)
  const flushFirst = () => {
    if (reader.holding()) flush();
  };
  target.addEventListener("keydown", listener, { capture: true });
  target.addEventListener("pointerdown", flushFirst, { capture: true });
  target.addEventListener("beforeinput", refuseLateKey, { capture: true });
  const stopRuns = heldRuns?.(onRun);
  return () => {
    stopRuns?.();
    clearTimeout(flushTimer);
    clearTimeout(earlyTimer);
    target.removeEventListener("keydown", listener, { capture: true });
    target.removeEventListener("pointerdown", flushFirst, { capture: true });
    target.removeEventListener("beforeinput", refuseLateKey, { capture: true });
  };
}

/** While mounted, every scan in the window goes to `onScan`. */
export function useScanRouter(onScan: (code: string) => void): void {
  const deliver = useEffectEvent(onScan);
  useEffect(() => routeScans(window, (code) => deliver(code), { heldRuns: listenToHeldRuns }), []);
}
