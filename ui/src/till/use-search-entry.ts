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

export interface EntryNeeds {
  search: CatalogSearch;
  tryAdd: (item: CatalogItem, qty: number) => boolean;
  setErrorMessage: (text: string | null) => void;
  showNotice: (text: string | null) => void;
}

export function useSearchEntry({ search, tryAdd, setErrorMessage, showNotice }: EntryNeeds) {
  const mounted = useMounted();
  const enterQueue = useRef<Promise<void>>(Promise.resolve());
  // The start of the field's text that entries still being handled have
  // taken: a scanner may type the next code before the last one's look-up
  // has answered, and that code must not be read with the last one's text.
  const taken = useRef("");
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
  // wins over the hits, and the hits Enter takes are those of the text typed.
  // Answers whether the entry went into the cart.
  const handleEntry = useCallback(
    async (text: string): Promise<boolean> => {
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
      const { items, position } = await currentHits(text);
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
    const own = untaken(field.value, taken.current);
    if (own === null) taken.current = "";
    const entry = own ?? field.value;
    const text = entry.trim();
    if (text === "" && search.hits.length === 0) return;
    event.preventDefault();
    const keepText = event.ctrlKey && event.altKey;
    if (!keepText) taken.current += entry;
    // Entries are handled one after another, in the order they were made.
    enterQueue.current = enterQueue.current
      .then(async () => {
        if (!mounted.current) return;
        const added = await handleEntry(text);
        if (!mounted.current) return;
        if (!keepText && taken.current.startsWith(entry)) taken.current = taken.current.slice(entry.length);
        if (!field.value.startsWith(entry)) return;
        const rest = keepText ? "" : field.value.slice(entry.length);
        if (!added && rest === "") {
          // A refused entry with nothing typed after it stays in the field,
          // selected: the next scan takes its place instead of being added
          // to its end.
          if (document.activeElement === field) field.select();
        } else if (text !== "" && !keepText) {
          // The entry leaves the field; what was typed after it stays.
          flushSync(() => setSearchText(rest));
        }
      })
      .catch(() => {});
  };
}

/** The field's text after what entries still being handled have taken; null when the field no longer starts with it. */
function untaken(value: string, takenText: string): string | null {
  return value.startsWith(takenText) ? value.slice(takenText.length) : null;
}
