// Grouped writes: order kept, waiting writes share one transaction, a failed
// transaction fails only its own writes.
import { describe, expect, it } from "vitest";
import type { SqlStatement } from "@/shell/sql";
import { groupedWriter } from "./grouped-writes";

const statement = (name: string): SqlStatement => ({ query: name });

/** A transaction runner whose runs end when the test says, recording each group's texts. */
function heldTransactions(failing: ReadonlySet<string> = new Set()) {
  const groups: string[][] = [];
  const ends: Array<() => void> = [];
  const runTogether = (statements: readonly SqlStatement[]) =>
    new Promise<void>((resolve, reject) => {
      const names = statements.map((entry) => entry.query);
      groups.push(names);
      ends.push(() => (names.some((name) => failing.has(name)) ? reject(new Error("disk full")) : resolve()));
    });
  const endNext = async () => {
    await Promise.resolve();
    ends.shift()?.();
    // Lets the writer see the end and start the next group.
    await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { groups, runTogether, endNext };
}

describe("grouped writes", () => {
  it("runs a lone write at once and groups, in order, the writes that waited for it", async () => {
    const held = heldTransactions();
    const write = groupedWriter(held.runTogether);
    const settled: string[] = [];
    const writes = [
      write([statement("a1"), statement("a2")]),
      write([statement("b")]),
      write([statement("c1"), statement("c2")]),
    ].map((promise, index) => promise.then(() => settled.push(String(index))));
    expect(held.groups).toEqual([["a1", "a2"]]);
    await held.endNext();
    expect(settled).toEqual(["0"]);
    expect(held.groups).toEqual([
      ["a1", "a2"],
      ["b", "c1", "c2"],
    ]);
    await held.endNext();
    await Promise.all(writes);
    expect(settled).toEqual(["0", "1", "2"]);

    // Idle again: the next write runs on its own.
    const later = write([statement("d")]);
    expect(held.groups.at(-1)).toEqual(["d"]);
    await held.endNext();
    await later;
  });

  it("fails every write of a failed transaction and goes on with the next group", async () => {
    const held = heldTransactions(new Set(["c"]));
    const write = groupedWriter(held.runTogether);
    const outcomes = [write([statement("a")]), write([statement("b")]), write([statement("c")])].map((promise) =>
      promise.then(
        () => "stored",
        (error: unknown) => (error instanceof Error ? error.message : "?"),
      ),
    );
    await held.endNext();
    const fourth = write([statement("d")]).then(() => "stored");
    await held.endNext();
    await held.endNext();
    expect(held.groups).toEqual([["a"], ["b", "c"], ["d"]]);
    expect(await Promise.all([...outcomes, fourth])).toEqual(["stored", "disk full", "disk full", "stored"]);
  });
});
