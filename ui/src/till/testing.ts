// The till's tests share this catalogue item: a plain one, changed where a test needs it.
import type { CatalogItem } from "@/data";

export function catalogItem(itemCode: string, change: Partial<CatalogItem> = {}): CatalogItem {
  return {
    itemCode,
    itemName: `Item ${itemCode}`,
    itemGroup: null,
    stockUom: null,
    price: 10,
    imageThumbnail: null,
    stockQty: 100,
    maxDiscount: 0,
    isStockItem: false,
    allowFraction: false,
    barcode: null,
    ...change,
  };
}
