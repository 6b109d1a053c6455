// The burst reader on keys at a scanner's and at a person's pace.
import { describe, expect, it } from "vitest";
import { burstReader, SCAN_KEY_GAP_MS, SCAN_STALL_MS, type BurstStep } from "./burst";

/** Feeds "key@time" entries and answers the step of each. */
function steps(keys: string[]): BurstStep["kind"][] {
  const reader = burstReader();
  return keys.map((entry) => {
    const at = entry.lastIndexOf("@");
    const key = entry.slice(0, at);
    const time = Number(entry.slice(at + 1));
    return reader.read({ key, at: time, ctrlKey: false, altKey: false, metaKey: false }).kind;
  });
}

const fast = 2;
const slow = SCAN_KEY_GAP_MS + 5;

describe("burstReader", () => {
  it.each<[string, string[], BurstStep["kind"][]]>([
    [
      "a scan of three and Enter",
      ["1@0", `2@${fast}`, `3@${2 * fast}`, `Enter@${3 * fast}`],
      ["pass", "hold", "hold", "scan"],
    ],
    ["two keys and Enter are too short", ["1@0", `2@${fast}`, `Enter@${2 * fast}`], ["pass", "hold", "pass"]],
    ["a person's pace", ["1@0", `2@${slow}`, `3@${2 * slow}`, `Enter@${3 * slow}`], ["pass", "pass", "pass", "pass"]],
    [
      "a fast typist, 30 ms a key, types at once",
      ["s@0", "u@30", "g@60", "a@90", "r@120", "Enter@150"],
      ["pass", "pass", "pass", "pass", "pass", "pass"],
    ],
    [
      "an Enter late after a burst",
      ["1@0", `2@${fast}`, `3@${2 * fast}`, `Enter@${2 * fast + SCAN_STALL_MS + 1}`],
      ["pass", "hold", "hold", "pass"],
    ],
    [
      "a gap at the gap exactly still counts",
      ["1@0", `2@${SCAN_KEY_GAP_MS}`, `3@${2 * SCAN_KEY_GAP_MS}`, `Enter@${3 * SCAN_KEY_GAP_MS}`],
      ["pass", "hold", "hold", "scan"],
    ],
    [
      "Shift inside a burst is held, not counted",
      ["A@0", `Shift@1`, `B@${fast}`, `C@${2 * fast}`, `Enter@${3 * fast}`],
      ["pass", "pass", "hold", "hold", "scan"],
    ],
    [
      "a slow key starts a new run",
      [
        "1@0",
        `2@${fast}`,
        `3@${fast + slow}`,
        `4@${fast + slow + 1}`,
        `5@${fast + slow + 2}`,
        `Enter@${fast + slow + 3}`,
      ],
      ["pass", "hold", "pass", "hold", "hold", "scan"],
    ],
    [
      "a scanner's run, once three keys long, goes on across a stall",
      ["1@0", `2@${fast}`, `3@${2 * fast}`, `4@${2 * fast + SCAN_STALL_MS}`, `Enter@${2 * fast + 2 * SCAN_STALL_MS}`],
      ["pass", "hold", "hold", "hold", "scan"],
    ],
    [
      "but not across a longer one",
      ["1@0", `2@${fast}`, `3@${2 * fast}`, `4@${2 * fast + SCAN_STALL_MS + 1}`, `Enter@${3 * fast + SCAN_STALL_MS}`],
      ["pass", "hold", "hold", "pass", "pass"],
    ],
    [
      "an arrow key ends a run",
      ["1@0", `2@${fast}`, `ArrowDown@${2 * fast}`, `3@${3 * fast}`, `Enter@${4 * fast}`],
      ["pass", "hold", "pass", "pass", "pass"],
    ],
  ])("%s", (_case, keys, expected) => {
    expect(steps(keys)).toEqual(expected);
  });

  it("answers the code and the keys to release", () => {
    const reader = burstReader();
    const key = keyOf(reader);
    key("8", 0);
    key("9", 1);
    expect(key("6", 2)).toEqual({ kind: "hold" });
    expect(key("Enter", 3)).toEqual({ kind: "scan", code: "896" });
    key("a", 100);
    key("b", 101);
    expect(reader.holding()).toBe(true);
    expect(key("c", 200)).toEqual({ kind: "pass", release: "b", startsRun: true });
    key("d", 201);
    expect(reader.flush()).toBe("d");
    expect(reader.holding()).toBe(false);
  });

  it("keys released as a person's still belong to a scan their run goes on to, by the keys' own times", () => {
    const reader = burstReader();
    const key = keyOf(reader);
    key("8", 1000);
    key("9", 1000);
    expect(reader.release()).toBe("9");
    expect(reader.holding()).toBe(false);
    expect(reader.release()).toBe("");
    // The page got the next keys long after, their own times close to the others.
    expect(key("6", 1001)).toEqual({ kind: "hold" });
    expect(key("4", 1001)).toEqual({ kind: "hold" });
    expect(key("Enter", 1002)).toEqual({ kind: "scan", code: "8964" });
    // A key the gap after released ones starts a run of its own and types nothing twice.
    key("a", 2000);
    key("b", 2001);
    expect(reader.release()).toBe("b");
    key("c", 2001 + SCAN_KEY_GAP_MS + 1);
    expect(key("d", 2001 + SCAN_KEY_GAP_MS + 2)).toEqual({ kind: "hold" });
    expect(key("e", 2500)).toEqual({ kind: "pass", release: "d", startsRun: true });
  });

  const keyOf =
    (reader: ReturnType<typeof burstReader>) =>
    (key: string, at: number, ctrlKey = false) =>
      reader.read({ key, at, ctrlKey, altKey: false, metaKey: false });

  it("Ctrl with a key is never part of a scan", () => {
    const key = keyOf(burstReader());
    key("1", 0);
    expect(key("v", 1, true)).toMatchObject({ kind: "pass" });
  });

  it("a key timed before the last starts a run of its own", () => {
    const key = keyOf(burstReader());
    key("1", 500);
    expect(key("8", 3)).toMatchObject({ kind: "pass", startsRun: true });
    expect(key("9", 5)).toEqual({ kind: "hold" });
  });
});
