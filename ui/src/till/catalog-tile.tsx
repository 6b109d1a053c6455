// One catalogue tile: image, name, group, barcode, price and what is left.
import { memo, useEffect, useRef, useState, type MouseEvent } from "react";
import { apiUrl } from "@/api";
import logoUrl from "@/assets/quorvanta-logo.png";
import type { CatalogItem } from "@/data";
import { Card, formatMoney } from "@/kit";
import { shortNumber } from "./cart";

/** Shown where an item has no thumbnail: the page's logo from its asset set. */
export const placeholderLogoUrl: string = logoUrl;

/** Keeps the search field's focus when a button or tile is pressed with the mouse. */
export function keepSearchFocus(event: MouseEvent): void {
  event.preventDefault();
}

export function ItemImage({ item, alt }: { item: CatalogItem; alt: string }) {
  const thumbnail = apiUrl(item.imageThumbnail);
  // A thumbnail the server cannot deliver shows the placeholder, not a broken image.
  const [failed, setFailed] = useState<string | null>(null);
  return thumbnail && failed !== thumbnail ? (
    // A new element for a new picture: a reused one would show the previous
    // item's picture until the new one has loaded.
    <img
      key={thumbnail}
      src={thumbnail}
      alt={alt}
      className="size-full object-cover"
      onError={() => setFailed(thumbnail)}
    />
  ) : (
    <img src={placeholderLogoUrl} alt="" className="size-2/3 object-contain opacity-20 dark:opacity-15" />
  );
}

export interface CatalogTileProps {
  item: CatalogItem;
  /** The tile's place among the hits. */
  position: number;
  inCart: number;
  allowNegativeStock: boolean;
  currency: string | null;
  highlighted: boolean;
  /** The highlight was moved by the keyboard: scroll the tile into view. */
  scrollIntoView: boolean;
  onPointAt: (position: number) => void;
  onPress: (item: CatalogItem) => void;
}

/**
 * One tile; drawn again only when its own properties change, so a keystroke
 * or a cart change does not redraw the whole grid (pass stable callbacks).
 */
export const CatalogTile = memo(function CatalogTile({
  item,
  position,
  inCart,
  allowNegativeStock,
  currency,
  highlighted,
  scrollIntoView,
  onPointAt,
  onPress,
}: CatalogTileProps) {
  const element = useRef<HTMLDivElement>(null);
  const remaining = item.isStockItem ? item.stockQty - inCart : item.stockQty;
  const unavailable = !allowNegativeStock && item.isStockItem && remaining <= 0;

  // Also when the tile comes to show another item: new hits fill the tiles
  // already drawn, and the highlight the keyboard moved goes to the first.
  useEffect(() => {
    if (highlighted && scrollIntoView) element.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [highlighted, scrollIntoView, item.itemCode]);

  return (
    <Card
      ref={element}
      data-testid="catalog-tile"
      data-item-code={item.itemCode}
      data-highlighted={highlighted || undefined}
      aria-disabled={unavailable || undefined}
      onMouseEnter={() => onPointAt(position)}
      onMouseDown={keepSearchFocus}
      onClick={() => onPress(item)}
      className={[
        // Tiles scrolled out of sight are not laid out or painted: a search
        // redraws up to 60 of them while only a few rows show.
        "gap-0 py-0 [contain-intrinsic-height:auto_14rem] [content-visibility:auto]",
        unavailable ? "cursor-not-allowed opacity-50" : "cursor-pointer hover:border-primary",
        highlighted ? "ring-2 ring-primary" : "",
      ].join(" ")}
    >
      <div className="flex flex-col gap-1 p-2">
        <div className="flex aspect-square items-center justify-center overflow-hidden rounded-md bg-muted">
          <ItemImage item={item} alt={item.itemName} />
        </div>
        <div className="truncate text-xs font-medium">{item.itemName}</div>
        {item.itemGroup ? <div className="truncate text-[10px] text-muted-foreground">{item.itemGroup}</div> : null}
        {item.barcode ? (
          <div className="truncate font-mono text-[10px] text-muted-foreground">{item.barcode}</div>
        ) : null}
        <div className="flex items-center justify-between text-xs">
          <span>{item.price === null ? "—" : formatMoney(item.price, currency)}</span>
          {item.isStockItem ? (
            remaining > 0 ? (
              <span className="text-muted-foreground">Qty {shortNumber(remaining)}</span>
            ) : (
              <span className="text-destructive">Out</span>
            )
          ) : null}
        </div>
      </div>
    </Card>
  );
});
