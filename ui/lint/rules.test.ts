// @vitest-environment node
// The page's lint rules catch what they are there for: an import that goes up, a file named in another form.
import path from "node:path";
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

const ui = path.resolve(import.meta.dirname, "..");
const eslint = new ESLint({ cwd: ui });

/** The rules that fire on a source placed at `file` (relative to ui/). */
async function rulesFor(file: string, source: string): Promise<string[]> {
  const [result] = await eslint.lintText(source, { filePath: path.join(ui, file) });
  return (result?.messages ?? []).map((message) => message.ruleId ?? message.message);
}

describe("the page's lint rules", () => {
  it.each([
    ["src/till/probe.ts", 'import { runSyncPass } from "@/sync";', []],
    ["src/app/probe.ts", 'import { AppHeader } from "./app-header";', []],
    ["src/data/probe.ts", 'import { isApiError } from "@/api";', []],
    ["src/data/probe.ts", 'import { AppRoot } from "@/app";', ["import-x/no-restricted-paths"]],
    ["src/sync/probe.ts", 'import { TillScreen } from "../till";', ["import-x/no-restricted-paths"]],
    ["src/access/probe.ts", 'import { printReceipt } from "@/printing";', ["import-x/no-restricted-paths"]],
    ["src/kit/probe.ts", 'import { invoke } from "@/shell/invoke";', ["import-x/no-restricted-paths"]],
    ["src/api/probe.ts", 'import { getDb } from "@/data";', ["import-x/no-restricted-paths"]],
    ["src/till/probe.ts", 'import { nothing } from "@/till/no-such-file";', ["import-x/no-unresolved"]],
  ])("%s: %s", async (file, source, expected) => {
    expect(await rulesFor(file, `${source}\nexport const used = [${/import \{ (\w+)/.exec(source)?.[1]}];\n`)).toEqual(
      expected,
    );
  });

  it.each([
    ["src/till/cart-panel.tsx", []],
    ["src/till/checkout/payment-view.test.tsx", []],
    ["src/sync/link.shell.test.ts", []],
    ["src/till/CartPanel.tsx", ["check-file/filename-naming-convention"]],
    ["src/till/cartPanel.ts", ["check-file/filename-naming-convention"]],
    ["src/tillScreens/panel.ts", ["check-file/folder-naming-convention"]],
  ])("file name %s", async (file, expected) => {
    expect(await rulesFor(file, "export const value = 1;\n")).toEqual(expected);
  });
});
