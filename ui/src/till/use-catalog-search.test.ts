// The search behind the till's field: a text put back before its newer
// search has drawn (a scan taking its first key back) searches nothing and
// draws nothing, and a code's look-up asked for in the same task goes first.
import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as data from "@/data";
import type { CatalogItem } from "@/data";
import { catalogItem } from "./testing";
import { useCatalogSearch } from "./use-catalog-search";

vi.mock("@/data", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/data")>();
  return { ...actual, searchItems: vi.fn(), findItemByCodeOrBarcode: vi.fn() };
});

const item = (itemCode: string) => catalogItem(itemCode);

/** What was asked of the store, in order, each answered when the test says. */
let asked: { what: string; answer: (items: CatalogItem[] | CatalogItem | null) => void }[] = [];

beforeEach(() => {
  asked = [];
  vi.mocked(data.searchItems).mockImplementation(
    (search) =>
      new Promise((answer) => {
        asked.push({ what: `search ${search?.query ?? ""}`, answer: (items) => answer(items as CatalogItem[]) });
      }),
  );
  vi.mocked(data.findItemByCodeOrBarcode).mockImplementation(
    (code) =>
      new Promise((answer) => {
        asked.push({ what: `look-up ${code}`, answer: (found) => answer(found as CatalogItem | null) });
      }),
  );
});

const settled = () => act(() => new Promise((done) => setTimeout(done, 0)));
const askedFor = () => asked.map((entry) => entry.what);
const shownCodes = (hits: CatalogItem[]) => hits.map((hit) => hit.itemCode);

/** The hook with the empty field's hits on show: A and B; `renders` counts its drawings from then on. */
async function searchWithHitsShown() {
  let drawn = 0;
  const hook = renderHook(() => {
    drawn += 1;
    return useCatalogSearch();
  });
  act(() => hook.result.current.typeSearchText(""));
  await settled();
  asked[0]!.answer([item("A"), item("B")]);
  await settled();
  expect(shownCodes(hook.result.current.hits)).toEqual(["A", "B"]);
  asked = [];
  const from = drawn;
  return { ...hook, renders: () => drawn - from };
}

describe("useCatalogSearch", () => {
  it.each([
    { case: "before the first key's search was sent", answerFirst: false },
    { case: "while the first key's search runs", answerFirst: true },
  ])("a key taken back draws nothing and searches nothing: $case", async ({ answerFirst }) => {
    const { result, renders } = await searchWithHitsShown();
    act(() => result.current.typeSearchText("8"));
    if (answerFirst) await settled();
    act(() => result.current.typeSearchText(""));
    await settled();
    expect(askedFor()).toEqual(answerFirst ? ["search 8"] : []);
    asked[0]?.answer([item("8A")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["A", "B"]);
    expect(askedFor()).toEqual(answerFirst ? ["search 8"] : []);
    expect(renders()).toBe(0);
  });

  it("a key taken back after its hits were drawn searches the text put back, after a look-up asked for in the same task", async () => {
    const { result } = await searchWithHitsShown();
    act(() => result.current.typeSearchText("8"));
    await settled();
    asked[0]!.answer([item("8A")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["8A"]);
    let found: Promise<CatalogItem | null> = Promise.resolve(null);
    act(() => {
      result.current.typeSearchText("");
      found = result.current.lookUpCode("8900");
    });
    await settled();
    expect(askedFor()).toEqual(["search 8", "look-up 8900"]);
    asked[1]!.answer(item("SCANNED"));
    await expect(found).resolves.toEqual(item("SCANNED"));
    await settled();
    expect(askedFor()).toEqual(["search 8", "look-up 8900", "search "]);
    asked[2]!.answer([item("A"), item("B")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["A", "B"]);
  });

  it("typing on after a key taken back searches as usual", async () => {
    const { result } = await searchWithHitsShown();
    act(() => result.current.typeSearchText("8"));
    act(() => result.current.typeSearchText(""));
    act(() => result.current.typeSearchText("r"));
    await settled();
    expect(askedFor()).toEqual(["search r"]);
    asked[0]!.answer([item("RICE")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["RICE"]);
  });

  it("the same text typed again with nothing newer under way is searched again", async () => {
    const { result } = await searchWithHitsShown();
    act(() => result.current.typeSearchText(""));
    await settled();
    expect(askedFor()).toEqual(["search "]);
    asked[0]!.answer([item("A"), item("C")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["A", "C"]);
  });

  it("a typed text's hits are drawn together with what it asks to be done on drawing, and a text taken back does neither", async () => {
    const { result } = await searchWithHitsShown();
    const drawings: string[] = [];
    act(() => result.current.typeSearchText("8", () => drawings.push("8")));
    act(() => result.current.typeSearchText(""));
    act(() => result.current.typeSearchText("r", () => drawings.push("r")));
    await settled();
    asked[0]!.answer([item("RICE")]);
    await settled();
    expect(drawings).toEqual(["r"]);
    expect(shownCodes(result.current.hits)).toEqual(["RICE"]);
  });
});

/** A key as the window gets it, before any field does. */
const pressed = (key: string) => window.dispatchEvent(new KeyboardEvent("keydown", { key }));

describe("useCatalogSearch, keys at a scanner's pace", () => {
  it("holds a text's hits back while quick keys follow it, and drops them when the text is taken back", async () => {
    const { result } = await searchWithHitsShown();
    let drawn: Promise<CatalogItem[] | null> = Promise.resolve(null);
    act(() => {
      pressed("8");
      drawn = result.current.runSearch("8", null);
      pressed("9");
      pressed("0");
    });
    await settled();
    asked[0]!.answer([item("8A")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["A", "B"]);
    act(() => result.current.typeSearchText(""));
    await expect(drawn).resolves.toBeNull();
    expect(shownCodes(result.current.hits)).toEqual(["A", "B"]);
    expect(askedFor()).toEqual(["search 8"]);
  });

  it("draws the held hits after all when nothing replaces them", async () => {
    const { result } = await searchWithHitsShown();
    act(() => {
      pressed("a");
      result.current.typeSearchText("a");
      pressed("Shift");
    });
    await settled();
    asked[0]!.answer([item("APPLE")]);
    await waitFor(() => expect(shownCodes(result.current.hits)).toEqual(["APPLE"]));
  });

  it.each([
    { case: "no key after the text", keys: [] as string[] },
    { case: "the next key at a person's pace", keys: ["b"], personPace: true },
  ])("draws at once with $case", async ({ keys, personPace }) => {
    const { result } = await searchWithHitsShown();
    act(() => {
      pressed("a");
      result.current.typeSearchText("a");
    });
    // A key's time is the clock's when it is made: the next comes 40 ms on.
    if (personPace) vi.useFakeTimers({ toFake: ["Date"], now: Date.now() + 40 });
    act(() => keys.forEach(pressed));
    vi.useRealTimers();
    await settled();
    asked[0]!.answer([item("APPLE")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["APPLE"]);
  });
});
