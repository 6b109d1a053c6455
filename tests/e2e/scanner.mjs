// Types as a barcode scanner does: real X key events a few milliseconds apart,
// then Enter, into whatever has the focus in the window under the test display.
// WebDriver's key actions arrive 20-35 ms apart, slower than any scanner.
import { execFile } from "node:child_process";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
const scannerKeysTool = fileURLToPath(new URL("./scanner-keys.py", import.meta.url));

/**
 * Types `code` then Enter as one burst of X key events into the focused
 * window. The caller gives the window the focus first (a WebDriver click, or
 * the window being the only one).
 */
export async function scanCode(code) {
  await scanBurst([code]);
}

// X key names of the characters a code holds that are not their own name.
const KEY_NAMES = { "*": "asterisk", "-": "minus", ".": "period", "/": "slash", " ": "space", _: "underscore" };

/** The X key names that type `text`: letters and digits are their own. */
function keyNames(text) {
  return [...text].map((char) => KEY_NAMES[char] ?? char);
}

/**
 * Types several codes back to back, each ending in Enter, as one burst.
 * A code's keys go to the X server in one write (scanner-keys.py), so their
 * X times lie as close as a scanner's whatever the machine's load: key by
 * key, a loaded X server took a code's first key alone and the rest up to
 * tens of milliseconds later. Enter is pressed by its key name. With
 * `codeGapMs`, each code goes `codeGapMs` after the one before (the time a
 * scanner takes to type one); else the whole burst goes in one write.
 * Answers when each write left (see `writeTimes`).
 */
export async function scanBurst(codes, { codeGapMs = 0 } = {}) {
  const keys = codes.flatMap((code) => [...keyNames(code), "Return"]);
  const { stdout } = await run("python3", [scannerKeysTool, "--code-gap-ms", String(codeGapMs), ...keys]);
  return writeTimes(stdout);
}

/** When each write of keys left for the X server: CLOCK_MONOTONIC in milliseconds (the X server's key clock). */
function writeTimes(stdout) {
  return [...stdout.matchAll(/^sent (\d+)$/gm)].map(([, ns]) => Number(BigInt(ns) / 1000n) / 1000);
}

/**
 * Presses X key names ("r", "BackSpace") as a scanner does, in one write, with
 * no Enter after them: a fast run cut short by a key that is not a character.
 */
export async function scannerKeys(...names) {
  await run("python3", [scannerKeysTool, ...names]);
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
export async function pressKey(name, { times = 1, gapMs = 2 } = {}) {
  await run("xdotool", ["key", "--delay", String(gapMs), ...Array(times).fill(name)]);
}
