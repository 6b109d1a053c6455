// The till's settings read again (as after a refresh): drawn once all have
// been read, not drawn when they read as they were, and a read that fails
// leaves its setting as it was.
import { act, renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import * as data from "@/data";
import { useTillReads } from "./use-till-reads";

vi.mock("@/data", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/data")>();
  return {
    ...actual,
    listItemGroups: vi.fn(),
    readPaymentMethods: vi.fn(),
    readTaxTemplate: vi.fn(),
    readExpenseCategories: vi.fn(),
    readAllowNegativeStock: vi.fn(),
    readReceiptSettings: vi.fn(),
  };
});

/** What the store holds; a test may change it. */
let stored = {
  itemGroups: [{ itemGroup: "Rice", itemCount: 3 }],
  expenseCategories: ["Fuel"],
  allowNegativeStock: false,
};

beforeEach(() => {
  stored = {
    itemGroups: [{ itemGroup: "Rice", itemCount: 3 }],
    expenseCategories: ["Fuel"],
    allowNegativeStock: false,
  };
  vi.mocked(data.listItemGroups).mockImplementation(async () => stored.itemGroups.map((group) => ({ ...group })));
  vi.mocked(data.readPaymentMethods).mockResolvedValue([]);
  vi.mocked(data.readTaxTemplate).mockResolvedValue(null);
  vi.mocked(data.readExpenseCategories).mockImplementation(async () => [...stored.expenseCategories]);
  vi.mocked(data.readAllowNegativeStock).mockImplementation(async () => stored.allowNegativeStock);
  vi.mocked(data.readReceiptSettings).mockResolvedValue(null);
});

const settled = () => act(() => new Promise((done) => setTimeout(done, 0)));

/** The hook with the stored settings read once; `renders` counts its drawings from then on. */
async function readsWithSettingsShown() {
  let drawn = 0;
  const hook = renderHook(() => {
    drawn += 1;
    return useTillReads();
  });
  act(() => hook.result.current.rereadSettings());
  await settled();
  expect(hook.result.current.settings.itemGroups).toEqual(stored.itemGroups);
  const from = drawn;
  return { ...hook, renders: () => drawn - from };
}

describe("useTillReads, settings read again", () => {
  it("draws nothing when every setting reads as it was", async () => {
    const { result, renders } = await readsWithSettingsShown();
    const before = result.current.settings;
    act(() => result.current.rereadSettings());
    await settled();
    expect(renders()).toBe(0);
    expect(result.current.settings).toBe(before);
  });

  it("draws the changed settings once, the others kept as they were", async () => {
    const { result, renders } = await readsWithSettingsShown();
    const before = result.current.settings;
    stored.allowNegativeStock = true;
    stored.expenseCategories = ["Fuel", "Tea"];
    act(() => result.current.rereadSettings());
    await settled();
    expect(renders()).toBe(1);
    expect(result.current.settings).toMatchObject({ allowNegativeStock: true, expenseCategories: ["Fuel", "Tea"] });
    expect(result.current.settings.itemGroups).toBe(before.itemGroups);
  });

  it("a read that fails leaves its setting as it was and the others are read", async () => {
    const { result } = await readsWithSettingsShown();
    vi.mocked(data.listItemGroups).mockRejectedValueOnce(new Error("database is locked"));
    vi.mocked(data.readExpenseCategories).mockResolvedValueOnce(["Rent"]);
    act(() => result.current.rereadSettings());
    await settled();
    expect(result.current.settings.itemGroups).toEqual(stored.itemGroups);
    expect(result.current.settings.expenseCategories).toEqual(["Rent"]);
  });
});
