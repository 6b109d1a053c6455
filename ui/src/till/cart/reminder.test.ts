import { describe, expect, it } from "vitest";
import { heldSaleReminderTick, type Announcements } from "./reminder";

const start = Date.parse("2025-03-07T10:00:00.000Z");
const minutesAgo = (minutes: number, now = start) => new Date(now - minutes * 60_000).toISOString();
const none: Announcements = new Map();

describe("heldSaleReminderTick", () => {
  it("names one aged held sale with its minutes, and 'A held sale' without a label", () => {
    const tick = heldSaleReminderTick([{ id: "h1", label: "Table 4", createdAt: minutesAgo(12) }], start, none);
    expect(tick).toMatchObject({ heldCount: 1, text: '"Table 4" has been on hold for 12 min — resume or cancel it.' });
    expect(tick.announcements.get("h1")).toBe(start);
    for (const label of [null, ""]) {
      expect(heldSaleReminderTick([{ id: "h1", label, createdAt: minutesAgo(10) }], start, none).text).toBe(
        '"A held sale" has been on hold for 10 min — resume or cancel it.',
      );
    }
  });

  it("counts several aged held sales and ignores young ones", () => {
    const list = [
      { id: "a", label: "A", createdAt: minutesAgo(30) },
      { id: "b", label: "B", createdAt: minutesAgo(11) },
      { id: "c", label: "C", createdAt: minutesAgo(2) },
    ];
    expect(heldSaleReminderTick(list, start, none)).toMatchObject({
      heldCount: 3,
      text: "2 sales have been on hold a while — review them.",
    });
  });

  it("clears the text when none is aged", () => {
    const tick = heldSaleReminderTick([{ id: "a", label: null, createdAt: minutesAgo(9.9) }], start, none);
    expect(tick).toMatchObject({ heldCount: 1, text: null });
  });

  it("announces the oldest again only a minute after the last time, with the minutes anew", () => {
    const list = [{ id: "h1", label: "Table 4", createdAt: minutesAgo(12) }];
    const first = heldSaleReminderTick(list, start, none);
    const soon = heldSaleReminderTick(list, start + 40_000, first.announcements);
    expect(soon.text).toBeUndefined();
    const later = heldSaleReminderTick(list, start + 60_000, first.announcements);
    expect(later.text).toBe('"Table 4" has been on hold for 13 min — resume or cancel it.');
  });
});
