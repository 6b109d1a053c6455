import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { invoke } from "../invoke";
import { shellBinary, shellBinaryBuilt, shellVersion, startStdioShell, type StdioShell } from "./stdio-shell";

describe("a missing shell binary", () => {
  const missing = "/nonexistent/quorvanta-pos";

  it("skips the tests that drive it, unless the run requires it", () => {
    expect(shellBinaryBuilt(missing, false)).toBe(false);
    expect(() => shellBinaryBuilt(missing, true)).toThrow(`The shell binary ${missing} is missing`);
  });

  it.skipIf(!shellBinaryBuilt())("is no concern once it is built", () => {
    expect(shellBinaryBuilt(shellBinary, true)).toBe(true);
  });
});

describe.skipIf(!shellBinaryBuilt())("invoke over the real shell", () => {
  let shell: StdioShell;
  beforeAll(() => {
    shell = startStdioShell();
  });
  afterAll(async () => {
    await shell.stop();
  });

  it("reaches the shell's own commands and their fixed texts", async () => {
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
    await expect(invoke("verify_cashier_pin", { cashierRecordName: "c1" })).rejects.toBe(
      "invalid args `pin` for command `verify_cashier_pin`: command verify_cashier_pin missing required key pin",
    );
  });

  it("reaches the services through the grant test", async () => {
    await expect(invoke("plugin:app|version")).resolves.toBe(shellVersion);
    await expect(invoke("plugin:vault|destroy")).rejects.toBe("Command plugin:vault|destroy not allowed by ACL");
  });
});
