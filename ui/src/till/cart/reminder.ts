// The held-sale reminder: nags about carts parked 10 minutes or more, at most
// once a minute for the oldest of them.
import type { HeldSale } from "@/data";

export const REMINDER_INTERVAL_MS = 20_000;
export const HELD_SALE_AGE_MS = 600_000;
export const ANNOUNCE_GAP_MS = 60_000;

/** Held-sale id to the time (ms) it was last announced. */
export type Announcements = ReadonlyMap<string, number>;

export interface ReminderTick {
  heldCount: number;
  /** The new reminder text; undefined leaves the shown (or dismissed) text alone. */
  text: string | null | undefined;
  announcements: Announcements;
}

/** One tick over the held sales, oldest first. */
export function heldSaleReminderTick(
  heldSales: readonly Pick<HeldSale, "id" | "label" | "createdAt">[],
  now: number,
  announcements: Announcements,
): ReminderTick {
  const heldCount = heldSales.length;
  const aged = heldSales.filter((sale) => now - Date.parse(sale.createdAt) >= HELD_SALE_AGE_MS);
  const first = aged[0];
  if (!first) return { heldCount, text: null, announcements };
  const last = announcements.get(first.id) ?? 0;
  if (now - last < ANNOUNCE_GAP_MS) return { heldCount, text: undefined, announcements };
  const minutes = Math.floor((now - Date.parse(first.createdAt)) / 60_000);
  const text =
    aged.length === 1
      ? `"${first.label || "A held sale"}" has been on hold for ${minutes} min — resume or cancel it.`
      : `${aged.length} sales have been on hold a while — review them.`;
  return { heldCount, text, announcements: new Map(announcements).set(first.id, now) };
}
