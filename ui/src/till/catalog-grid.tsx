// The catalogue's tiles for the hits on show, with the highlighted one and
// what each item already has in the cart.
import { memo, type RefObject } from "react";
import type { CatalogItem } from "@/data";
import { inCartQty, type CartLine } from "./cart";
import { CatalogTile } from "./catalog-tile";

export interface CatalogGridProps {
  grid: RefObject<HTMLDivElement | null>;
  hits: CatalogItem[];
  highlight: { position: number; source: "mouse" | "keyboard" };
  /** Whether a search text is typed: the empty grid then says nothing was found. */
  searching: boolean;
  lines: readonly CartLine[];
  allowNegativeStock: boolean;
  currency: string | null;
  onPointAt: (position: number) => void;
  onPress: (item: CatalogItem) => void;
}

/** Drawn again when the hits, the highlight or the cart change, not at every keystroke. */
export const CatalogGrid = memo(function CatalogGrid({
  grid,
  hits,
  highlight,
  searching,
  lines,
  ...tile
}: CatalogGridProps) {
  // Its size comes from the column it fills, never from its tiles: so it is
  // contained, and a cart line or a notice beside it does not lay out and
  // paint its tiles again (under software painting they are most of a frame).
  return (
    <div
      ref={grid}
      className="themed-scroll grid min-h-0 flex-1 auto-rows-min grid-cols-[repeat(auto-fill,minmax(140px,1fr))] gap-4 overflow-y-auto p-3 [contain:strict]"
    >
      {hits.length === 0 ? (
        <p className="col-span-full text-muted-foreground">
          {searching ? "No items found." : "No items in this category."}
        </p>
      ) : (
        // Keyed by place, not by item: a keystroke's new hits fill the tiles
        // already drawn (their text changes) instead of replacing every tile.
        hits.map((item, index) => (
          <CatalogTile
            key={index}
            item={item}
            position={index}
            inCart={inCartQty(lines, item.itemCode)}
            highlighted={index === highlight.position}
            scrollIntoView={index === highlight.position && highlight.source === "keyboard"}
            {...tile}
          />
        ))
      )}
    </div>
  );
});
