// What a failed write to the till's own database means to a cashier: the
// SQL service's text names SQLite's result code, which says whether the disk
// is full, the folder refuses writes, or the file itself is at fault.

/** SQLite's primary result codes that say the storage, not the data, failed. */
const FULL = 13;
const READ_ONLY = 8;
const PERMISSION = 3;
const CANT_OPEN = 14;
const IO_ERROR = 10;
const CORRUPT = 11;
const NOT_A_DATABASE = 26;

/** The extended result code in a SQL service error text, or null when it names none. */
function resultCode(failure: unknown): number | null {
  const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "";
  const match = /^error returned from database: \(code: (\d+)\)/.exec(text);
  return match ? Number(match[1]) : null;
}

/**
 * The cashier's words for a failed save to the till's database: what
 * happened and what to do, never the database's own text.
 */
export function storageFailureText(failure: unknown): string {
  // The low byte of an extended code is its primary code.
  switch ((resultCode(failure) ?? 0) & 0xff) {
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
