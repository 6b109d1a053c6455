// Runs `prepareBootstrap` in a worker of its own: a catalogue of tens of
// thousands of items takes tens of milliseconds to read, check and write,
// which on the page's thread would hold the till's drawing still. The
// worker ends with its answer, and its memory with it.
import type { ReplySink } from "@/shell/invoke";
import {
  prepareBootstrap,
  settleOutcome,
  type PrepareOutcome,
  type PreparedBootstrap,
  type WorkerLetter,
  WORKER_READY,
} from "./bootstrap-prepare";

/** Whether the page can start workers (the test page cannot): else the page prepares it itself. */
function workersAvailable(): boolean {
  return typeof Worker !== "undefined";
}

/** A worker that has started and takes its letters, or null when it cannot start (its script did not load). */
function startedWorker(): Promise<Worker | null> {
  const worker = new Worker(new URL("./bootstrap-worker.ts", import.meta.url), { type: "module", name: "bootstrap" });
  return new Promise((resolve) => {
    worker.onmessage = (event: MessageEvent<unknown>) => {
      if (event.data === WORKER_READY) resolve(worker);
    };
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      resolve(null);
    };
  });
}

/** The worker's answer, once it has the reply; it ends with its answer. */
function answerOf(worker: Worker): Promise<PreparedBootstrap> {
  return new Promise<PreparedBootstrap>((resolve, reject) => {
    worker.onmessage = (event: MessageEvent<PrepareOutcome>) => {
      worker.terminate();
      try {
        resolve(settleOutcome(event.data));
      } catch (failure) {
        reject(failure);
      }
    };
    // The reply is the worker's alone by now: the bootstrap fails, and the
    // next one asks the server again.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      reject(new Error("The catalogue's reader stopped before it answered."));
    };
  });
}

/** The bootstrap's reply, taken as it comes and read into what the till stores once it is all there. */
export interface ReplyPreparation {
  /** Takes the reply's next part. */
  take: ReplySink;
  /** The reply read and checked, after its last part (see `prepareBootstrap`). */
  prepared(): Promise<PreparedBootstrap>;
  /** Lets go of the work when no whole reply came. */
  abandon(): void;
}

// Each part goes to the worker as it comes, a copy on the page's thread of
// at most one part a task, and the page keeps none of them: the texts die
// young, where the collections during the refresh take them.
function preparedInWorker(worker: Worker, db: string): ReplyPreparation {
  const answered = answerOf(worker);
  // A worker that stops while the reply is still coming is the caller's
  // failure to meet in `prepared`, not one of its own.
  answered.catch(() => undefined);
  return {
    take: (part) => worker.postMessage({ part } satisfies WorkerLetter),
    prepared: () => {
      worker.postMessage({ db } satisfies WorkerLetter);
      return answered;
    },
    abandon: () => worker.terminate(),
  };
}

function preparedOnPage(db: string): ReplyPreparation {
  const parts: string[] = [];
  return {
    take: (part) => {
      parts.push(part);
    },
    prepared: async () => prepareBootstrap({ raw: parts.splice(0), db }),
    abandon: () => {
      parts.length = 0;
    },
  };
}

/** Where the bootstrap's reply for the connection `db` goes: a worker when one starts, else the page itself. */
export async function replyPreparation(db: string): Promise<ReplyPreparation> {
  const worker = workersAvailable() ? await startedWorker() : null;
  // A worker that cannot start leaves the work to the page: slower to draw
  // meanwhile, the same catalogue stored.
  return worker ? preparedInWorker(worker, db) : preparedOnPage(db);
}
