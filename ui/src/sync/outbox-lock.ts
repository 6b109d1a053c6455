// One sender at a time for the outbox. Passes and manual retries both send
// outbox records; running them one after the other means no record is ever
// in flight twice at once, whoever started the send.

let tail: Promise<unknown> = Promise.resolve();

/** Runs the task once every task queued before it has settled. */
export function withOutboxLock<T>(task: () => Promise<T>): Promise<T> {
  const result = tail.then(task, task);
  tail = result.catch(() => undefined);
  return result;
}
