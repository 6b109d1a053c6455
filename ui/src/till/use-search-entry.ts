// What Enter and the arrow keys do in the till's search field: an exact code
// or barcode (with an optional quantity) goes into the cart, else the
// highlighted hit of the text typed.
import { useCallback, useRef, type KeyboardEvent } from "react";
import type { CatalogItem } from "@/data";
import { shortNumber } from "./cart";
import { isQtyCodeEntry, parseQtyCode } from "./qty-code";
import type { CatalogSearch } from "./use-catalog-search";
import { useMounted } from "./use-latest";

export interface EntryNeeds {
  search: CatalogSearch;
  tryAdd: (item: CatalogItem, qty: number) => boolean;
  setErrorMessage: (text: string | null) => void;
  showNotice: (text: string | null) => void;
}

export function useSearchEntry({ search, tryAdd, setErrorMessage, showNotice }: EntryNeeds) {
  const mounted = useMounted();
  const enterQueue = useRef<Promise<void>>(Promise.resolve());
  const { setSearchText, lookUpCode, currentHits } = search;

  /** An entry looked up by code or barcode, with its quantity. */
  const addCoded = useCallback(
    (item: CatalogItem, qty: number, keepText: boolean): boolean => {
      if (!Number.isInteger(qty) && !item.allowFraction) {
        setErrorMessage(`${item.itemName} can't be sold in fractional quantities.`);
        return false;
      }
      setErrorMessage(null);
      if (!tryAdd(item, qty)) return false;
      showNotice(`Added ${item.itemName} × ${shortNumber(qty)}`);
      if (!keepText) setSearchText("");
      return true;
    },
    [tryAdd, showNotice, setErrorMessage, setSearchText],
  );

  const addHit = useCallback(
    (hit: CatalogItem, text: string, keepText: boolean): boolean => {
      if (!tryAdd(hit, 1)) return false;
      showNotice(`Added ${hit.itemName}`);
      if (text !== "" && !keepText) setSearchText("");
      return true;
    },
    [tryAdd, showNotice, setSearchText],
  );

  // A scanner types the code and Enter at once: an exact code or barcode
  // wins over the hits, and the hits Enter takes are those of the text typed.
  // Answers whether the entry went into the cart.
  const handleEntry = useCallback(
    async (text: string, keepText: boolean): Promise<boolean> => {
      if (text !== "" && isQtyCodeEntry(text)) {
        const parsed = parseQtyCode(text);
        if (!parsed) {
          setErrorMessage(`"${text}" isn't a valid quantity × code (try 3*SKU010).`);
          return false;
        }
        const item = await lookUpCode(parsed.code);
        if (!item) {
          setErrorMessage(`No item found for "${parsed.code}".`);
          return false;
        }
        return addCoded(item, parsed.qty, keepText);
      }
      if (text !== "") {
        const exact = await lookUpCode(text);
        if (exact) return addCoded(exact, 1, keepText);
      }
      const { items, position } = await currentHits(text);
      const hit = items[position];
      if (hit) return addHit(hit, text, keepText);
      if (text !== "") setErrorMessage(`No item found for "${text}".`);
      return false;
    },
    [addCoded, addHit, currentHits, lookUpCode, setErrorMessage],
  );

  return (event: KeyboardEvent<HTMLInputElement>) => {
    if (search.moveHighlight(event.key)) {
      event.preventDefault();
      return;
    }
    if (event.key !== "Enter") return;
    const text = event.currentTarget.value.trim();
    if (text === "" && search.hits.length === 0) return;
    event.preventDefault();
    const keepText = event.ctrlKey && event.altKey;
    const field = event.currentTarget;
    // Entries are handled one after another, in the order they were made.
    enterQueue.current = enterQueue.current
      .then(async () => {
        if (!mounted.current || (await handleEntry(text, keepText))) return;
        // A refused entry stays in the field, selected: the next scan takes
        // its place instead of being added to its end.
        if (field.value.trim() === text && document.activeElement === field) field.select();
      })
      .catch(() => {});
  };
}
