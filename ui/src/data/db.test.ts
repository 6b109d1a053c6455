import { afterAll, describe, expect, it } from "vitest";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { getDb, newId, now } from "./db";

describe("local ids and times", () => {
  it("makes lower-case version-4 UUIDs and UTC times with milliseconds", () => {
    expect(newId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newId()).not.toBe(newId());
    expect(now()).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});

describe.skipIf(!shellBinaryBuilt())("getDb", () => {
  let shell: StdioShell | undefined;
  afterAll(async () => {
    await shell?.stop();
  });

  it("forgets a failed load and loads again on the next call", async () => {
    // No shell is reachable yet: the load fails and no handle is held.
    await expect(getDb()).rejects.toBe("The till's shell is not available.");
    shell = startStdioShell();
    const db = await getDb();
    expect(db.path).toBe("sqlite:catalog.db");
    expect(await getDb()).toBe(db);
  });
});
