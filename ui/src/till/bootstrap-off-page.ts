// Runs `prepareBootstrap` in a worker of its own: a catalogue of tens of
// thousands of items takes tens of milliseconds to read, check and write,
// which on the page's thread would hold the till's drawing still. The
// worker ends with its answer, and its memory with it.
import { nextTask } from "@/shell/tasks";
import {
  prepareBootstrap,
  settleOutcome,
  type PrepareOutcome,
  type PreparedBootstrap,
  type PrepareRequest,
  type WorkerLetter,
} from "./bootstrap-prepare";

/** Whether the page can start workers (the test page cannot): else the page prepares it itself. */
function workersAvailable(): boolean {
  return typeof Worker !== "undefined";
}

export async function prepareOffPage(request: PrepareRequest): Promise<PreparedBootstrap> {
  if (!workersAvailable()) return prepareBootstrap(request);
  const worker = new Worker(new URL("./bootstrap-worker.ts", import.meta.url), { type: "module", name: "bootstrap" });
  const answered = new Promise<PreparedBootstrap>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<PrepareOutcome>) => {
      worker.terminate();
      try {
        resolve(settleOutcome(event.data));
      } catch (failure) {
        reject(failure);
      }
    };
    // A worker that cannot start leaves the work to the page: slower to
    // draw meanwhile, the same catalogue stored.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      try {
        resolve(prepareBootstrap(request));
      } catch (failure) {
        reject(failure);
      }
    };
  });
  // Handing megabytes over is a copy on the page's thread: one part a task,
  // so the window draws in between.
  const post = (letter: WorkerLetter) => worker.postMessage(letter);
  for (const part of typeof request.raw === "string" ? [request.raw] : request.raw) {
    post({ part });
    await nextTask();
  }
  post({ db: request.db });
  return answered;
}
