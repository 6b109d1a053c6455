// Asks the shell for the runs of keys it holds back from the web view (a
// scanner's), keeping calls waiting so that none of a burst's codes finds
// the shell without one while the page is still taking the code before.
import { type KeyRun, nextKeyRun, stopKeyRuns } from "../../shell/keys";

/** Two: the shell answers one with a code while the other waits for the next. */
const WAITING_CALLS = 2;

/**
 * Hands each run to `onRun` until the answer is called. Without the shell's
 * window the calls are refused and keys come to the page one by one as ever.
 */
export function listenToHeldRuns(onRun: (run: KeyRun) => void): () => void {
  let listening = true;
  const ask = () => {
    nextKeyRun().then(
      (run) => {
        if (run === null) return; // the page is going, or stopped asking
        if (listening) ask();
        // Keys held when the page stopped asking still reach it.
        onRun(run);
      },
      () => {},
    );
  };
  for (let call = 0; call < WAITING_CALLS; call += 1) ask();
  return () => {
    listening = false;
    stopKeyRuns().catch(() => {});
  };
}
