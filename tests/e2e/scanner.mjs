// Types as a barcode scanner does: real X key events a few milliseconds apart,
// then Enter, into whatever has the focus in the window under the test display.
// WebDriver's key actions arrive 20-35 ms apart, slower than any scanner.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

/** The gap a scanner leaves between its keys, in milliseconds. */
export const SCANNER_KEY_GAP_MS = 2;

/**
 * Types `code` then Enter as one burst of X key events (xdotool through XTEST),
 * `gapMs` apart, into the focused window. The caller gives the window the
 * focus first (a WebDriver click, or the window being the only one).
 */
export async function scanCode(code, { gapMs = SCANNER_KEY_GAP_MS } = {}) {
  await scanBurst([code], { gapMs });
}

/** Types several codes back to back, each ending in Enter, as one burst. */
// X key names of the characters a code holds that are not their own name.
const KEY_NAMES = { "*": "asterisk", "-": "minus", ".": "period", "/": "slash", " ": "space", _: "underscore" };

/** The X key names that type `text`: letters and digits are their own. */
function keyNames(text) {
  return [...text].map((char) => KEY_NAMES[char] ?? char);
}

// One xdotool run, so no process start falls between the keys. Enter is
// pressed by its key name: xdotool types "\n" as Linefeed, which the page
// reads as the key "\n", not "Enter".
export async function scanBurst(codes, { gapMs = SCANNER_KEY_GAP_MS } = {}) {
  const keys = codes.flatMap((code) => [...keyNames(code), "Return"]);
  await run("xdotool", ["key", "--delay", String(gapMs), ...keys]);
}

/**
 * Types `text` at a person's pace (no Enter), `gapMs` apart: xdotool waits
 * half of it after each press and half after each release, so the default
 * is 100 ms from key to key.
 */
export async function typeAtPace(text, { gapMs = 200 } = {}) {
  await run("xdotool", ["type", "--delay", String(gapMs), text]);
}

/**
 * Gives the X input focus to the visible window of process `pid` and checks
 * that it holds it: xdotool's keys go to whichever window has the focus.
 */
export async function focusWindowOf(pid) {
  await run("xdotool", ["windowfocus", "--sync", await windowOf(pid)]);
  await expectFocusOn(pid);
}

/** The visible X window of process `pid` (the till's own, not its web process's). */
async function windowOf(pid) {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(pid)]);
  const windows = stdout.trim().split(/\s+/).filter(Boolean);
  if (windows.length === 0) throw new Error(`process ${pid} shows no window`);
  return windows[0];
}

/**
 * A double click of the real pointer at (x, y) of the window of process
 * `pid` (the page's own pixels: the window has no frame of its own), its
 * clicks `gapMs` apart.
 */
export async function doubleClickAt(pid, x, y, { gapMs = 60 } = {}) {
  await run("xdotool", ["mousemove", "--window", await windowOf(pid), String(x), String(y)]);
  await run("xdotool", ["click", "--repeat", "2", "--delay", String(gapMs), "1"]);
}

/** Fails unless a window of process `pid` holds the X input focus. */
export async function expectFocusOn(pid) {
  const focused = (await run("xdotool", ["getwindowfocus"])).stdout.trim();
  const { stdout } = await run("xdotool", ["search", "--pid", String(pid)]);
  if (!stdout.trim().split(/\s+/).includes(focused)) {
    throw new Error(`the X input focus is on window ${focused}, not on a window of process ${pid}`);
  }
}

/** Presses one key by its X name ("F9", "Escape"), `times` times, `gapMs` apart. */
export async function pressKey(name, { times = 1, gapMs = SCANNER_KEY_GAP_MS } = {}) {
  await run("xdotool", ["key", "--delay", String(gapMs), ...Array(times).fill(name)]);
}
