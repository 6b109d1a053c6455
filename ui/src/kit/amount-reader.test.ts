// The amount and percentage readers on the texts a cashier can type.
import { describe, expect, it } from "vitest";
import { readMoney, readPercent } from "./amount-reader";

describe("readMoney", () => {
  it.each([
    ["1500", 1500],
    ["12.50", 12.5],
    ["0.05", 0.05],
    ["12.", 12],
    [".5", 0.5],
    [" 7 ", 7],
    ["0", 0],
    ["", null],
    ["   ", null],
  ])("reads %j as %j", (text, value) => {
    expect(readMoney(text)).toEqual({ ok: true, value });
  });

  it.each(["1,500", "abc", "1.2.3", "0.005", "1600.555", "-5", "1e5", ".", "12 50", "8964000003022x"])(
    "refuses %j with what to type",
    (text) => {
      const read = readMoney(text);
      expect(read.ok).toBe(false);
      if (!read.ok)
        expect(read.error).toBe(
          `"${text}" isn't an amount. Type digits with at most two decimals, like 1500 or 12.50 (no commas).`,
        );
    },
  );
});

describe("readPercent", () => {
  it.each([
    ["10", 10],
    ["12.5", 12.5],
    ["0.125", 0.125],
    ["150", 150],
    ["", null],
  ])("reads %j as %j", (text, value) => {
    expect(readPercent(text)).toEqual({ ok: true, value });
  });

  it.each(["1,5", "abc", "1.2.3", "10%"])("refuses %j", (text) => {
    expect(readPercent(text)).toEqual({
      ok: false,
      error: `"${text}" isn't a percentage. Type digits, like 10 or 12.5.`,
    });
  });
});
