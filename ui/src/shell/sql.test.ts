import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Database } from "./sql";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "./testing/stdio-shell";

describe.skipIf(!shellBinaryBuilt())("the SQL client over the real shell", () => {
  let shell: StdioShell;
  let db: Database;
  beforeAll(async () => {
    shell = startStdioShell();
    db = await Database.load("sqlite:scratch.db");
    await db.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL, flag INTEGER)");
  });
  afterAll(async () => {
    await shell.stop();
  });

  it("loads the migrated catalogue", async () => {
    const catalog = await Database.load("sqlite:catalog.db");
    expect(catalog.path).toBe("sqlite:catalog.db");
    expect(await catalog.select("SELECT COUNT(*) as count FROM items")).toEqual([{ count: 0 }]);
  });

  it("executes and selects with numbered placeholders, binding by JSON type", async () => {
    expect(await db.execute("INSERT INTO notes (body, flag) VALUES ($1, $2)", ["a", 1])).toEqual({
      rowsAffected: 1,
      lastInsertId: 1,
    });
    await db.execute("INSERT INTO notes (body, flag) VALUES ($2, $1)", [undefined, true]);
    await db.execute("INSERT INTO notes (body, flag) VALUES ($1 || $1, NULL)", ["x"]);
    expect(await db.select("SELECT body, flag FROM notes ORDER BY id")).toEqual([
      { body: "a", flag: 1 },
      { body: "true", flag: null },
      { body: "xx", flag: null },
    ]);
    expect(await db.select<{ body: string }>("SELECT body FROM notes WHERE id = $1", [2])).toEqual([{ body: "true" }]);
  });

  it("rejects a refused statement with the database's text", async () => {
    await expect(db.execute("INSERT INTO notes (body) VALUES ($1)", [null])).rejects.toBe(
      "error returned from database: (code: 1299) NOT NULL constraint failed: notes.body",
    );
  });

  it("runs a batch in one transaction: all statements or none", async () => {
    await db.execute("DELETE FROM notes");
    expect(
      await db.batch([
        { query: "INSERT INTO notes (id, body) VALUES ($1, $2)", values: [10, "ten"] },
        { query: "INSERT INTO notes (id, body) VALUES (11, 'eleven')" },
        { query: "UPDATE notes SET flag = 1" },
        // A text used again travels once and runs in its own place.
        { query: "INSERT INTO notes (id, body) VALUES ($1, $2)", values: [13, "thirteen"] },
      ]),
    ).toEqual([
      { rowsAffected: 1, lastInsertId: 10 },
      { rowsAffected: 1, lastInsertId: 11 },
      { rowsAffected: 2, lastInsertId: 11 },
      { rowsAffected: 1, lastInsertId: 13 },
    ]);
    expect(await db.select("SELECT id, flag FROM notes ORDER BY id")).toEqual([
      { id: 10, flag: 1 },
      { id: 11, flag: 1 },
      { id: 13, flag: null },
    ]);

    await expect(
      db.batch([
        { query: "DELETE FROM notes" },
        { query: "INSERT INTO notes (id, body) VALUES (12, 'twelve')" },
        { query: "INSERT INTO notes (id, body) VALUES (12, 'again')" },
      ]),
    ).rejects.toBe("error returned from database: (code: 1555) UNIQUE constraint failed: notes.id");
    expect(await db.select("SELECT id, body FROM notes ORDER BY id")).toEqual([
      { id: 10, body: "ten" },
      { id: 11, body: "eleven" },
      { id: 13, body: "thirteen" },
    ]);
    expect(await db.batch([])).toEqual([]);
  });

  it("closes a connection; a later load opens it again", async () => {
    expect(await db.close()).toBe(true);
    await expect(db.select("SELECT 1")).rejects.toBe("database sqlite:scratch.db is not loaded");
    db = await Database.load("sqlite:scratch.db");
    expect(await db.select("SELECT COUNT(*) as count FROM notes")).toEqual([{ count: 3 }]);
  });
});
