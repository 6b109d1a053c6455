// Types as a barcode scanner does: real X key events a few milliseconds apart,
// then Enter, into whatever has the focus in the window under the test display.
// WebDriver's key actions arrive 20-35 ms apart, slower than any scanner.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

/** The gap a scanner leaves between its keys, in milliseconds. */
export const SCANNER_KEY_GAP_MS = 2;

/**
 * One xdotool run for the whole burst: each code typed, then the Return key
 * (xdotool types "\n" as a Linefeed key, which no page takes for Enter).
 */
function burstArgs(codes, gapMs) {
  const delay = ["--delay", String(gapMs)];
  return ["type", ...delay, codes.map((code) => `${code}\r`).join("")];
}

/**
 * Types `code` then Enter as one burst of X key events (xdotool through XTEST),
 * `gapMs` apart, into the focused window. The caller gives the window the
 * focus first (a WebDriver click, or the window being the only one).
 */
export async function scanCode(code, { gapMs = SCANNER_KEY_GAP_MS } = {}) {
  await run("xdotool", burstArgs([code], gapMs));
}

/** Types several codes back to back, each ending in Enter, as one burst. */
export async function scanBurst(codes, { gapMs = SCANNER_KEY_GAP_MS } = {}) {
  await run("xdotool", burstArgs(codes, gapMs));
}

/**
 * Types `text` at a person's pace (no Enter), `gapMs` apart: xdotool waits
 * half of it after each press and half after each release, so the default
 * is 100 ms from key to key.
 */
export async function typeAtPace(text, { gapMs = 200 } = {}) {
  await run("xdotool", ["type", "--delay", String(gapMs), text]);
}
