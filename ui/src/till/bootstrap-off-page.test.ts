// The hand-over to the bootstrap worker, with a stand-in for the browser's
// Worker (the test page has none): what the page posts, in what order, and
// how the worker's answer, its failure, or a worker that cannot start ends.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { prepareOffPage } from "./bootstrap-off-page";
import { prepareOutcome, type WorkerLetter } from "./bootstrap-prepare";

class StandInWorker {
  static made: StandInWorker[] = [];
  letters: WorkerLetter[] = [];
  terminated = false;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: { preventDefault(): void }) => void) | null = null;
  constructor(
    readonly url: URL,
    readonly options: WorkerOptions,
  ) {
    StandInWorker.made.push(this);
  }
  postMessage(letter: WorkerLetter): void {
    this.letters.push(letter);
  }
  terminate(): void {
    this.terminated = true;
  }
}

const envelope = JSON.stringify({
  ok: {
    status: 200,
    statusText: "",
    url: "",
    headers: [],
    body: JSON.stringify({
      message: { item_groups: [], items: [], stock_settings: { allow_negative_stock: 0 }, cashiers: [] },
    }),
  },
});
const parts = [envelope.slice(0, 40), envelope.slice(40, 90), envelope.slice(90)];
const request = { raw: parts, db: "sqlite:catalog.db" };

/** The worker once the page has posted its last letter. */
async function workerWithAllLetters(): Promise<StandInWorker> {
  await vi.waitFor(() => expect(StandInWorker.made[0]?.letters.at(-1)).toEqual({ db: request.db }));
  return StandInWorker.made[0]!;
}

describe("the bootstrap's worker, as the page drives it", () => {
  beforeEach(() => {
    StandInWorker.made = [];
    vi.stubGlobal("Worker", StandInWorker);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("gets the reply's parts in order, then the connection, and ends with its answer", async () => {
    const prepared = prepareOffPage(request);
    const worker = await workerWithAllLetters();
    expect(worker.options).toMatchObject({ type: "module" });
    expect(worker.letters).toEqual([...parts.map((part) => ({ part })), { db: request.db }]);
    const outcome = prepareOutcome({ raw: parts, db: request.db });
    worker.onmessage?.({ data: structuredClone(outcome) });
    await expect(prepared).resolves.toEqual("prepared" in outcome ? outcome.prepared : null);
    expect(worker.terminated).toBe(true);
  });

  it("fails with the worker's failure, of the same kind", async () => {
    const prepared = prepareOffPage(request);
    const worker = await workerWithAllLetters();
    worker.onmessage?.({ data: { failure: { text: "request cancelled" } } });
    await expect(prepared).rejects.toBe("request cancelled");
    expect(worker.terminated).toBe(true);
  });

  it("leaves the work to the page when the worker cannot start", async () => {
    const prepared = prepareOffPage(request);
    const worker = await workerWithAllLetters();
    const preventDefault = vi.fn();
    worker.onerror?.({ preventDefault });
    await expect(prepared).resolves.toMatchObject({
      kind: "accepted",
      catalog: expect.stringContaining('"cmd":"plugin:sql|batch"'),
      cashiers: [],
      backupConfig: null,
    });
    expect(preventDefault).toHaveBeenCalled();
    expect(worker.terminated).toBe(true);
  });
});
