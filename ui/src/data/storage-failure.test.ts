// How a failed save to the till's database reads to a cashier, for each kind of storage failure.
import { describe, expect, it } from "vitest";
import { storageFailureText } from "./storage-failure";

const sqlError = (code: number, message: string) => `error returned from database: (code: ${code}) ${message}`;

describe("storageFailureText", () => {
  it.each([
    [
      sqlError(13, "database or disk is full"),
      "The till's disk is full. Free some space on it (or call support), then try again.",
    ],
    [
      new Error(sqlError(8, "attempt to write a readonly database")),
      "The till isn't allowed to write to its data folder. Call support to fix the folder, then try again.",
    ],
    // Extended codes keep their primary code in the low byte: READONLY_DBMOVED, CANTOPEN.
    [
      sqlError(1032, "attempt to write a readonly database"),
      "The till isn't allowed to write to its data folder. Call support to fix the folder, then try again.",
    ],
    [
      sqlError(14, "unable to open database file"),
      "The till isn't allowed to write to its data folder. Call support to fix the folder, then try again.",
    ],
    // IOERR_WRITE and a damaged file.
    [
      sqlError(778, "disk I/O error"),
      "The till couldn't write to its data file: the disk may be failing. Call support before going on.",
    ],
    [
      sqlError(11, "database disk image is malformed"),
      "The till couldn't write to its data file: the disk may be failing. Call support before going on.",
    ],
    // A busy database, a refused row, and anything that is not the database's text.
    [sqlError(5, "database is locked"), "The till couldn't save this. Try again; if it keeps happening, call support."],
    [
      sqlError(1299, "NOT NULL constraint failed: sales.grand_total"),
      "The till couldn't save this. Try again; if it keeps happening, call support.",
    ],
    [
      new TypeError("Cannot read properties of undefined"),
      "The till couldn't save this. Try again; if it keeps happening, call support.",
    ],
    [undefined, "The till couldn't save this. Try again; if it keeps happening, call support."],
    // A JSON store's write names the system's error instead.
    [
      "No space left on device (os error 28)",
      "The till's disk is full. Free some space on it (or call support), then try again.",
    ],
    [
      "Read-only file system (os error 30)",
      "The till isn't allowed to write to its data folder. Call support to fix the folder, then try again.",
    ],
    [
      "Input/output error (os error 5)",
      "The till couldn't write to its data file: the disk may be failing. Call support before going on.",
    ],
    [
      "Interrupted system call (os error 4)",
      "The till couldn't save this. Try again; if it keeps happening, call support.",
    ],
  ])("reads %s in the cashier's words", (failure, text) => {
    expect(storageFailureText(failure)).toBe(text);
  });
});
