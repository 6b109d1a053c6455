// A scanner's burst: every code's look-up leaves at once, and the cart takes
// the items in the order scanned, whichever look-up answers first.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { CatalogItem } from "@/data";
import { catalogItem } from "./testing";
import { lookUpFailedText, notFoundText, useSearchEntry, type EntryNeeds } from "./use-search-entry";

const item = (itemCode: string) => catalogItem(itemCode);

/** Look-ups that answer only when the test says, each by its code. */
function heldLookUps() {
  const waiting = new Map<string, { answer: (found: CatalogItem | null) => void; fail: (error: Error) => void }>();
  const lookUpCode = vi.fn(
    (code: string) =>
      new Promise<CatalogItem | null>((answer, fail) => {
        waiting.set(code, { answer, fail });
      }),
  );
  return { lookUpCode, waiting };
}

function entryWith(lookUpCode: EntryNeeds["lookUpCode"]) {
  const added: string[] = [];
  const errors: string[] = [];
  const needs: EntryNeeds = {
    setSearchText: vi.fn(),
    lookUpCode,
    currentHits: vi.fn(async () => ({ items: [], position: 0 })),
    moveHighlight: () => false,
    hits: [],
    highlight: { position: 0, source: "mouse" },
    tryAdd: (found, qty) => {
      added.push(`${found.itemCode} × ${qty}`);
      return null;
    },
    setErrorMessage: (text) => {
      if (text !== null) errors.push(text);
    },
    showNotice: vi.fn(),
  };
  const { result } = renderHook(() => useSearchEntry(needs));
  return { enterScan: result.current.enterScan, added, errors };
}

describe("a burst of scans", () => {
  it("looks every code up at once and adds in the order scanned", async () => {
    const { lookUpCode, waiting } = heldLookUps();
    const { enterScan, added, errors } = entryWith(lookUpCode);
    const outcomes = ["A-1", "2*B-2", "NOPE", "C-3"].map((code) => enterScan(code));
    expect(lookUpCode.mock.calls.map(([code]) => code)).toEqual(["A-1", "B-2", "NOPE", "C-3"]);

    await act(async () => {
      waiting.get("C-3")!.answer(item("C-3"));
      waiting.get("NOPE")!.answer(null);
      waiting.get("B-2")!.answer(item("B-2"));
    });
    // The first code has not answered: nothing after it is added before it.
    expect(added).toEqual([]);
    await act(async () => {
      waiting.get("A-1")!.answer(item("A-1"));
      await Promise.all(outcomes);
    });
    expect(added).toEqual(["A-1 × 1", "B-2 × 2", "C-3 × 1"]);
    expect(errors).toEqual([notFoundText("NOPE")]);
  });

  it("a look-up that fails is refused in its turn and the rest still land", async () => {
    const { lookUpCode, waiting } = heldLookUps();
    const { enterScan, added, errors } = entryWith(lookUpCode);
    const outcomes = ["A-1", "B-2"].map((code) => enterScan(code));
    await act(async () => {
      waiting.get("B-2")!.answer(item("B-2"));
      waiting.get("A-1")!.fail(new Error("database is locked"));
      await Promise.all(outcomes);
    });
    expect(added).toEqual(["B-2 × 1"]);
    expect(errors).toEqual([lookUpFailedText("A-1")]);
  });
});
