// The search behind the till's field: a text put back before its newer
// search has drawn (a scan taking its first key back) searches nothing and
// draws nothing, and a code's look-up asked for in the same task goes first.
import { act, renderHook } from "@testing-library/react";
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

/** The hook with the empty field's hits on show: A and B. */
async function searchWithHitsShown() {
  const hook = renderHook(() => useCatalogSearch());
  act(() => hook.result.current.typeSearchText(""));
  await settled();
  asked[0]!.answer([item("A"), item("B")]);
  await settled();
  expect(shownCodes(hook.result.current.hits)).toEqual(["A", "B"]);
  asked = [];
  return hook;
}

describe("useCatalogSearch", () => {
  it.each([
    { case: "before the first key's search was sent", answerFirst: false },
    { case: "while the first key's search runs", answerFirst: true },
  ])("a key taken back draws nothing and searches nothing: $case", async ({ answerFirst }) => {
    const { result } = await searchWithHitsShown();
    act(() => result.current.typeSearchText("8"));
    if (answerFirst) await settled();
    act(() => result.current.typeSearchText(""));
    await settled();
    expect(askedFor()).toEqual(answerFirst ? ["search 8"] : []);
    asked[0]?.answer([item("8A")]);
    await settled();
    expect(shownCodes(result.current.hits)).toEqual(["A", "B"]);
    expect(askedFor()).toEqual(answerFirst ? ["search 8"] : []);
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
});
