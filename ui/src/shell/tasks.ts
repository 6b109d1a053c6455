// Long jobs in the page (a catalogue refresh reads and writes megabytes)
// run in slices, each in a task of its own, so the window draws in between.

/** Texts at least this long are read in a task of their own. */
export const LARGE_TEXT = 256 * 1024;

/** Resolves in a later task: the page may draw a frame before the caller goes on. */
export function nextTask(): Promise<void> {
  return new Promise((resume) => setTimeout(resume, 0));
}
