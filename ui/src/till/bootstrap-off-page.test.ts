// The hand-over to the bootstrap worker, with a stand-in for the browser's
// Worker (the test page has none): what the page posts, in what order, and
// how the worker's answer, its failure, a worker that cannot start, or a
// reply that never came ends.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { replyPreparation, type ReplyPreparation } from "./bootstrap-off-page";
import { prepareOutcome, WORKER_READY, type WorkerLetter } from "./bootstrap-prepare";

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

/** A worker the page made and that has said it is ready, with the preparation it serves. */
async function readyWorker(): Promise<{ worker: StandInWorker; preparation: ReplyPreparation }> {
  const starting = replyPreparation(request.db);
  const worker = StandInWorker.made[0]!;
  worker.onmessage?.({ data: WORKER_READY });
  return { worker, preparation: await starting };
}

/** The reply handed over part by part, then its reading asked for. */
async function handedOver(): Promise<{ worker: StandInWorker; prepared: Promise<unknown> }> {
  const { worker, preparation } = await readyWorker();
  for (const part of parts) preparation.take(part);
  return { worker, prepared: preparation.prepared() };
}

describe("the bootstrap's worker, as the page drives it", () => {
  beforeEach(() => {
    StandInWorker.made = [];
    vi.stubGlobal("Worker", StandInWorker);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("gets each part as it comes, then the connection, and ends with its answer", async () => {
    const { worker, preparation } = await readyWorker();
    expect(worker.options).toMatchObject({ type: "module" });
    preparation.take(parts[0]!);
    // Posted at once: the page keeps no part for later.
    expect(worker.letters).toEqual([{ part: parts[0] }]);
    for (const part of parts.slice(1)) preparation.take(part);
    const prepared = preparation.prepared();
    expect(worker.letters).toEqual([...parts.map((part) => ({ part })), { db: request.db }]);
    const outcome = prepareOutcome({ raw: parts, db: request.db });
    worker.onmessage?.({ data: structuredClone(outcome) });
    await expect(prepared).resolves.toEqual("prepared" in outcome ? outcome.prepared : null);
    expect(worker.terminated).toBe(true);
  });

  it("fails with the worker's failure, of the same kind", async () => {
    const { worker, prepared } = await handedOver();
    worker.onmessage?.({ data: { failure: { text: "request cancelled" } } });
    await expect(prepared).rejects.toBe("request cancelled");
    expect(worker.terminated).toBe(true);
  });

  it("leaves the work to the page when the worker cannot start", async () => {
    const starting = replyPreparation(request.db);
    const worker = StandInWorker.made[0]!;
    const preventDefault = vi.fn();
    worker.onerror?.({ preventDefault });
    const preparation = await starting;
    for (const part of parts) preparation.take(part);
    await expect(preparation.prepared()).resolves.toMatchObject({
      kind: "accepted",
      catalog: expect.stringContaining('"cmd":"plugin:sql|batch"'),
      cashiers: [],
      backupConfig: null,
    });
    expect(preventDefault).toHaveBeenCalled();
    expect(worker.terminated).toBe(true);
    expect(worker.letters).toEqual([]);
  });

  it("fails the bootstrap when the worker stops after taking the reply", async () => {
    const { worker, prepared } = await handedOver();
    const preventDefault = vi.fn();
    worker.onerror?.({ preventDefault });
    await expect(prepared).rejects.toThrow("The catalogue's reader stopped before it answered.");
    expect(preventDefault).toHaveBeenCalled();
    expect(worker.terminated).toBe(true);
  });

  it("fails the bootstrap when the worker stops while the reply is still coming", async () => {
    const { worker, preparation } = await readyWorker();
    preparation.take(parts[0]!);
    worker.onerror?.({ preventDefault: () => undefined });
    for (const part of parts.slice(1)) preparation.take(part);
    await expect(preparation.prepared()).rejects.toThrow("The catalogue's reader stopped before it answered.");
  });

  it("ends the worker when the reply never came", async () => {
    const { worker, preparation } = await readyWorker();
    preparation.take(parts[0]!);
    preparation.abandon();
    expect(worker.terminated).toBe(true);
  });
});
