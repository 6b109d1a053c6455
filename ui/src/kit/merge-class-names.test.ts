import { describe, expect, it } from "vitest";
import { mergeClassNames } from "./merge-class-names";

describe("mergeClassNames", () => {
  it.each([
    [["h-8 px-2.5", "h-12"], "px-2.5 h-12"],
    [["bg-primary text-primary-foreground", "bg-destructive"], "text-primary-foreground bg-destructive"],
    [["text-sm", "text-[0.8rem]"], "text-[0.8rem]"],
    [["rounded-lg", "rounded-[min(var(--radius-md),10px)]"], "rounded-[min(var(--radius-md),10px)]"],
    [["hover:bg-muted", "hover:bg-accent"], "hover:bg-accent"],
    [["hover:bg-muted", "bg-accent"], "hover:bg-muted bg-accent"],
    [["w-full", false, "", null, undefined, "w-40"], "w-40"],
    [["a", { b: true, c: false }, ["d"]], "a b d"],
    [["no-spinner", "themed-scroll"], "no-spinner themed-scroll"],
  ])("merges %j into %j", (lists, expected) => {
    expect(mergeClassNames(...lists)).toBe(expected);
  });
});
