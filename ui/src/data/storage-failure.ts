// What a failed write to the till's own storage means to a cashier: the SQL
// service's text names SQLite's result code, a store's the system's error
// number, which say whether the disk is full, the folder refuses writes, or
// the file itself is at fault.
import { failureText } from "@/api";

/** SQLite's primary result codes that say the storage, not the data, failed. */
const FULL = 13;
const READ_ONLY = 8;
const PERMISSION = 3;
const CANT_OPEN = 14;
const IO_ERROR = 10;
const CORRUPT = 11;
const NOT_A_DATABASE = 26;

/** The system's error numbers a JSON store's write reports, as SQLite's primary codes. */
const SYSTEM_ERRORS = new Map([
  [28, FULL], // no space left on device
  [122, FULL], // disk quota exceeded
  [30, READ_ONLY], // read-only file system
  [13, PERMISSION], // permission denied
  [1, PERMISSION], // operation not permitted
  [5, IO_ERROR], // input/output error
]);

/**
 * SQLite's primary result code of a failed save: from a SQL service error
 * text, or from a store's system error; null when the text names neither.
 */
function primaryCode(failure: unknown): number | null {
  const text = failureText(failure);
  const sql = /^error returned from database: \(code: (\d+)\)/.exec(text);
  // The low byte of an extended code is its primary code.
  if (sql) return Number(sql[1]) & 0xff;
  const system = /\(os error (\d+)\)$/.exec(text);
  return system ? (SYSTEM_ERRORS.get(Number(system[1])) ?? null) : null;
}

/**
 * The cashier's words for a failed save to the till's database: what
 * happened and what to do, never the database's own text.
 */
export function storageFailureText(failure: unknown): string {
  switch (primaryCode(failure)) {
    case FULL:
      return "The till's disk is full. Free some space on it (or call support), then try again.";
    case READ_ONLY:
    case PERMISSION:
    case CANT_OPEN:
      return "The till isn't allowed to write to its data folder. Call support to fix the folder, then try again.";
    case IO_ERROR:
    case CORRUPT:
    case NOT_A_DATABASE:
      return "The till couldn't write to its data file: the disk may be failing. Call support before going on.";
    default:
      return "The till couldn't save this. Try again; if it keeps happening, call support.";
  }
}

/**
 * The server answered, but the till could not keep what it sent: the
 * message is the cashier's words for why. Not a failure to reach the server.
 */
export class LocalSaveError extends Error {
  constructor(readonly failure: unknown) {
    super(storageFailureText(failure));
    this.name = "LocalSaveError";
  }
}

export function isLocalSaveError(error: unknown): error is LocalSaveError {
  return error instanceof LocalSaveError;
}

/** Runs a write to the till's own storage: its failure becomes a LocalSaveError. */
export async function localSave<T>(write: Promise<T>): Promise<T> {
  try {
    return await write;
  } catch (failure) {
    throw new LocalSaveError(failure);
  }
}
