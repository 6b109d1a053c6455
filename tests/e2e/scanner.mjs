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
export async function scanBurst(codes, { gapMs = SCANNER_KEY_GAP_MS } = {}) {
  // As key names, Enter as the Return key, in one run of xdotool: its
  // "type" takes nothing after it and sends a "\n" as a key the web view
  // does not read as Enter.
  const keys = codes.flatMap((code) => [...[...code].map(keyName), "Return"]);
  await run("xdotool", ["key", "--delay", String(gapMs), ...keys]);
}

/** The X key name that types `character`. */
function keyName(character) {
  if (/^[0-9A-Za-z]$/.test(character)) return character;
  const names = { "-": "minus", "*": "asterisk", ".": "period", " ": "space", _: "underscore", "/": "slash" };
  if (!(character in names)) throw new Error(`no key name for "${character}"`);
  return names[character];
}

/** Types `text` at a person's pace (no Enter), `gapMs` apart. */
export async function typeAtPace(text, { gapMs = 80 } = {}) {
  await run("xdotool", ["type", "--delay", String(gapMs), text]);
}

/** The shown X window of process `pid` (the till's own, not its web process's). */
async function windowOf(pid) {
  const { stdout } = await run("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(pid)]);
  return stdout.trim().split("\n")[0];
}

/**
 * Gives the X input focus to the window of process `pid`, so that the keys
 * typed above reach it: under a bare Xvfb no window manager does it.
 */
export async function focusWindowOf(pid) {
  await run("xdotool", ["windowfocus", "--sync", await windowOf(pid)]);
}

/** A double click of the real pointer at (x, y) of the window of `pid`, its clicks `gapMs` apart. */
export async function doubleClickAt(pid, x, y, { gapMs = 60 } = {}) {
  const window = await windowOf(pid);
  await run("xdotool", ["mousemove", "--window", window, String(x), String(y)]);
  await run("xdotool", ["click", "--repeat", "2", "--delay", String(gapMs), "1"]);
}
