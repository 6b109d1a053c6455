// Writes that trail behind the sends they record: one transaction at a time,
// and whatever came in while one ran goes into the next one together.
import type { SqlStatement } from "@/shell/sql";

/** Queues statements; settles when the transaction that holds them commits, or fails with it. */
export type GroupedWrite = (statements: readonly SqlStatement[]) => Promise<void>;

interface Waiting {
  statements: readonly SqlStatement[];
  resolve: () => void;
  reject: (error: unknown) => void;
}

/**
 * A writer over `runTogether` (statements in one transaction). Groups keep
 * the order in which their statements were queued; a failed transaction
 * fails every write in it and leaves none of them stored, and the next group
 * is tried on its own.
 */
export function groupedWriter(runTogether: (statements: readonly SqlStatement[]) => Promise<void>): GroupedWrite {
  let waiting: Waiting[] = [];
  let writing = false;

  async function writeWhileWaiting(): Promise<void> {
    writing = true;
    while (waiting.length > 0) {
      const group = waiting;
      waiting = [];
      try {
        await runTogether(group.flatMap((write) => write.statements));
        for (const write of group) write.resolve();
      } catch (error) {
        for (const write of group) write.reject(error);
      }
    }
    writing = false;
  }

  return (statements) =>
    new Promise<void>((resolve, reject) => {
      waiting.push({ statements, resolve, reject });
      if (!writing) void writeWhileWaiting();
    });
}
