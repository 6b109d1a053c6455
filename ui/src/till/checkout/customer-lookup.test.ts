// Which look-up answer is the customer of the phone typed.
import { describe, expect, it } from "vitest";
import { customerWithPhone } from "./customer-lookup";

const zainab = { customer_name: "Zainab Ali", mobile_no: "03001234567" };
const usman = { customer_name: "Usman Tariq", mobile_no: "0321-987 6543" };

describe("customerWithPhone", () => {
  it.each([
    ["the whole number", [zainab], "03001234567", zainab],
    ["the number with blanks and a hyphen", [zainab], " 0300-123 4567 ", zainab],
    ["a number the server keeps with a hyphen", [usman], "03219876543", usman],
    ["the match that is the number, not the first", [usman, zainab], "03001234567", zainab],
    ["part of the number", [zainab], "0300123", null],
    ["a longer number than the customer's", [zainab], "030012345678", null],
    ["a match without a phone", [{ customer_name: "Walk-in" }], "03001234567", null],
    ["a match whose phone is null", [{ customer_name: "Walk-in", mobile_no: null }], "03001234567", null],
    [
      "typed text without digits against a phone without digits",
      [{ customer_name: "X", mobile_no: "n/a" }],
      "abcdef",
      null,
    ],
    ["no matches", [], "03001234567", null],
    ["an answer that is not a list", { customer_name: "Zainab Ali" }, "03001234567", null],
    ["entries that are not matches", [null, 7, { mobile_no: "03001234567" }], "03001234567", null],
  ])("%s", (_case, answer, phone, expected) => {
    expect(customerWithPhone(answer, phone)).toEqual(expected);
  });
});
