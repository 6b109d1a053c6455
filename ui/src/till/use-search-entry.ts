// What Enter and the arrow keys do in the till's search field: an exact code
// or barcode (with an optional quantity) goes into the cart, else the
// highlighted hit of the text typed.
import { useCallback, useRef, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import type { CatalogItem } from "@/data";
import { shortNumber } from "./cart";
import { isQtyCodeEntry, parseQtyCode } from "./qty-code";
import type { CatalogSearch } from "./use-catalog-search";
import { useMounted } from "./use-latest";

type Hits = { items: CatalogItem[]; position: number };

export interface EntryNeeds {
  search: CatalogSearch;
  tryAdd: (item: CatalogItem, qty: number) => boolean;
  setErrorMessage: (text: string | null) => void;
  showNotice: (text: string | null) => void;
}

export function useSearchEntry({ search, tryAdd, setErrorMessage, showNotice }: EntryNeeds) {
  const mounted = useMounted();
  const enterQueue = useRef<Promise<void>>(Promise.resolve());
  const entriesMade = useRef(0);
  const { setSearchText, lookUpCode, currentHits } = search;

  /** An entry looked up by code or barcode, with its quantity. */
  const addCoded = useCallback(
    (item: CatalogItem, qty: number): boolean => {
      if (!Number.isInteger(qty) && !item.allowFraction) {
        setErrorMessage(`${item.itemName} can't be sold in fractional quantities.`);
        return false;
      }
      setErrorMessage(null);
      if (!tryAdd(item, qty)) return false;
      showNotice(`Added ${item.itemName} × ${shortNumber(qty)}`);
      return true;
    },
    [tryAdd, showNotice, setErrorMessage],
  );

  const addHit = useCallback(
    (hit: CatalogItem): boolean => {
      if (!tryAdd(hit, 1)) return false;
      showNotice(`Added ${hit.itemName}`);
      return true;
    },
    [tryAdd, showNotice],
  );

  // A scanner types the code and Enter at once: an exact code or barcode
  // wins over the hits, and the hits Enter takes are those of the text typed
  // (`shown`: the hits on show when Enter was pressed, if they were its).
  // Answers whether the entry went into the cart.
  const handleEntry = useCallback(
    async (text: string, shown: Hits | null): Promise<boolean> => {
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
        return addCoded(item, parsed.qty);
      }
      if (text !== "") {
        const exact = await lookUpCode(text);
        if (exact) return addCoded(exact, 1);
      }
      const { items, position } = shown ?? (await currentHits(text));
      const hit = items[position];
      if (hit) return addHit(hit);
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
    const field = event.currentTarget;
    const text = field.value.trim();
    if (text === "" && search.hits.length === 0) return;
    event.preventDefault();
    const keepText = event.ctrlKey && event.altKey;
    const shown = search.hitsOnShow(text);
    const entry = ++entriesMade.current;
    // The field is emptied at once, before the look-up: a scanner may type
    // the next code while this one is looked up, and it must land whole in
    // an empty field.
    if (!keepText && text !== "") search.clearForEntry();
    // Entries are handled one after another, in the order they were made.
    enterQueue.current = enterQueue.current
      .then(async () => {
        if (!mounted.current) return;
        const added = await handleEntry(text, shown);
        const last = entry === entriesMade.current;
        if (!added && !keepText && last && text !== "" && field.value === "") {
          // The last entry, refused, comes back into the empty field,
          // selected: the next scan takes its place instead of being added
          // to its end.
          flushSync(() => setSearchText(text));
          if (document.activeElement === field) field.select();
        } else if (search.hitsOnShow(field.value.trim()) === null) {
          // The tiles follow the field again, which the entry emptied.
          void search.searchCurrent();
        }
      })
      .catch(() => {});
  };
}
