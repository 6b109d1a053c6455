// Typed client of the shell's SQL service. A handle is the connection text
// itself ("sqlite:catalog.db"); the service keeps the connection.
import { callMessage, invoke, invokeMessage, type JsonValue } from "./invoke";

/**
 * One bound value. `undefined` travels as JSON null (no value), so it binds
 * NULL like null does; objects and arrays must be passed as JSON text.
 */
export type SqlValue = JsonValue | undefined;

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** A batch's answer: one entry a statement in each list. */
interface BatchOutcomes {
  rowsAffected: number[];
  lastInsertId: number[];
}

export interface SqlStatement {
  query: string;
  values?: readonly SqlValue[];
}

export class Database {
  /** The connection text this handle addresses, e.g. "sqlite:catalog.db". */
  readonly path: string;

  constructor(path: string) {
    this.path = path;
  }

  /** Opens (and on the first load in the process, migrates) the database. */
  static async load(path: string): Promise<Database> {
    const loaded = await invoke<string>("plugin:sql|load", { db: path });
    return new Database(loaded);
  }

  /** Runs one statement in auto-commit mode; values bind to $1, $2, ... */
  execute(query: string, values: readonly SqlValue[] = []): Promise<QueryResult> {
    return invoke<QueryResult>("plugin:sql|execute", { db: this.path, query, values });
  }

  /** Runs one query and answers its rows keyed by column name. */
  select<T>(query: string, values: readonly SqlValue[] = []): Promise<T[]> {
    return invoke<T[]>("plugin:sql|select", { db: this.path, query, values });
  }

  /**
   * Runs the statements in one transaction: all of them take effect or, when
   * one fails, none does (the call then fails with that statement's error).
   */
  async batch(statements: readonly SqlStatement[]): Promise<QueryResult[]> {
    return runBatchMessage(batchMessage(this.path, statements));
  }

  /** Lets go of the connection; a later load opens it again. */
  close(): Promise<boolean> {
    return invoke<boolean>("plugin:sql|close", { db: this.path });
  }
}

/**
 * The whole message of `Database.batch` on the connection `path`: a long
 * batch can be written elsewhere (a worker) and sent by `runBatchMessage`.
 */
export function batchMessage(path: string, statements: readonly SqlStatement[]): string {
  return callMessage("plugin:sql|batch", { db: path, ...batchArgs(statements) });
}

/** Runs a batch written by `batchMessage`, as `Database.batch` does. */
export function runBatchMessage(message: string): Promise<QueryResult[]> {
  // Handed on, not awaited here, so the batch's text is not kept while it runs.
  return invokeMessage<BatchOutcomes>(message).then(({ rowsAffected, lastInsertId }) =>
    rowsAffected.map((rows, index) => ({ rowsAffected: rows, lastInsertId: lastInsertId[index] ?? 0 })),
  );
}

/**
 * A batch as the service takes it: each distinct SQL text once, each
 * statement the index of its text and its values. A catalogue refresh runs
 * one INSERT tens of thousands of times; its text travels once.
 */
function batchArgs(statements: readonly SqlStatement[]): {
  queries: string[];
  statements: [number, readonly SqlValue[]][];
} {
  const queries: string[] = [];
  const indexOf = new Map<string, number>();
  const pairs = statements.map(({ query, values }): [number, readonly SqlValue[]] => {
    let index = indexOf.get(query);
    if (index === undefined) {
      index = queries.push(query) - 1;
      indexOf.set(query, index);
    }
    return [index, values ?? []];
  });
  return { queries, statements: pairs };
}
