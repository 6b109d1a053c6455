import { describe, expect, it } from "vitest";
import { parseActivationCode } from "./activation-code";

const latin1Base64 = (text: string) => Buffer.from(text, "latin1").toString("base64");
const codeOf = (payload: unknown) => latin1Base64(JSON.stringify(payload));

describe("parseActivationCode", () => {
  it("reads u and c, ignoring other members, blanks around and inside the text, padding", () => {
    const code = codeOf({ u: "https://shop.example.com//", c: "ACT-1", extra: 1 });
    expect(parseActivationCode(`\n  ${code.slice(0, 10)}\n${code.slice(10)}  \r\n`)).toEqual({
      serverUrl: "https://shop.example.com//",
      activationCode: "ACT-1",
    });
    expect(parseActivationCode(code.replace(/=+$/, ""))?.activationCode).toBe("ACT-1");
  });

  it("reads the decoded bytes one character per byte", () => {
    const utf8 = Buffer.from(JSON.stringify({ u: "http://x", c: "café" }), "utf8").toString("base64");
    expect(parseActivationCode(utf8)?.activationCode).toBe("cafÃ©");
  });

  // A payload whose standard encoding holds "+" and "/", so its URL-safe form differs.
  const urlSafeCandidate = codeOf({ u: "http://x/?>>>", c: "???>>>" });

  it.each([
    ["empty", ""],
    ["not Base64", "not base64 at all!"],
    ["URL-safe alphabet", urlSafeCandidate.replace(/\+/g, "-").replace(/\//g, "_")],
    ["not JSON", latin1Base64("hello")],
    ["a JSON array", codeOf(["http://x", "c"])],
    ["a JSON string", codeOf("u")],
    ["u missing", codeOf({ c: "ACT-1" })],
    ["c missing", codeOf({ u: "http://x" })],
    ["u empty", codeOf({ u: "", c: "ACT-1" })],
    ["c empty", codeOf({ u: "http://x", c: "" })],
    ["u not a string", codeOf({ u: 5, c: "ACT-1" })],
    ["c null", codeOf({ u: "http://x", c: null })],
    ["cut short", codeOf({ u: "http://x", c: "ACT-1" }).slice(0, -3)],
  ])("refuses %s", (_case, text) => {
    expect(parseActivationCode(text)).toBeNull();
  });

  it("the URL-safe case really uses the characters the standard alphabet lacks", () => {
    expect(urlSafeCandidate).toMatch(/[+/]/);
    expect(parseActivationCode(urlSafeCandidate)).not.toBeNull();
  });
});
