// A search's new hits with the items already on show kept where they are
// unchanged, so their tiles are not drawn again: a keystroke that leaves the
// hits as they were (a longer text with the same matches) redraws nothing.
import type { CatalogItem } from "@/data";

function sameItem(shown: CatalogItem, found: CatalogItem): boolean {
  return (Object.keys(found) as (keyof CatalogItem)[]).every((key) => shown[key] === found[key]);
}

/** `found`, with each item equal to the one shown at its place replaced by that one; `shown` itself when all are. */
export function keepShownItems(shown: CatalogItem[], found: CatalogItem[]): CatalogItem[] {
  let kept = 0;
  const items = found.map((item, index) => {
    const before = shown[index];
    if (before === undefined || !sameItem(before, item)) return item;
    kept += 1;
    return before;
  });
  return kept === found.length && found.length === shown.length ? shown : items;
}
