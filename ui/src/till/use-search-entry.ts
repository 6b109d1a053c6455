// What Enter and the arrow keys do in the till's search field, and what a
// scan does wherever the focus is: an exact code or barcode (with an optional
// quantity) goes into the cart, else, for a typed entry, the highlighted hit
// of the text typed.
import { useCallback, useRef, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import type { CatalogItem } from "@/data";
import { shortNumber } from "./cart";
import { isQtyCodeEntry, parseQtyCode } from "./qty-code";
import type { CatalogSearch } from "./use-catalog-search";
import { useMounted } from "./use-latest";

export interface EntryNeeds {
  setSearchText: CatalogSearch["setSearchText"];
  lookUpCode: CatalogSearch["lookUpCode"];
  currentHits: CatalogSearch["currentHits"];
  moveHighlight: CatalogSearch["moveHighlight"];
  hits: CatalogSearch["hits"];
  highlight: CatalogSearch["highlight"];
  /** Adds to the cart; answers the stock rule's refusal (already shown), or null once added. */
  tryAdd: (item: CatalogItem, qty: number) => string | null;
  setErrorMessage: (text: string | null) => void;
  showNotice: (text: string | null) => void;
}

/** What became of one entry: the notice of an addition, or why nothing was added. */
export type EntryOutcome = { added: true; notice: string } | { added: false; refusal: string | null };

const refused = (refusal: string | null): EntryOutcome => ({ added: false, refusal });

export const notFoundText = (code: string) => `No item found for "${code}".`;
export const lookUpFailedText = (code: string) =>
  `Couldn't look up "${code}" just now. Press Enter to try again, or scan it again.`;

export function useSearchEntry(needs: EntryNeeds) {
  const { setSearchText, lookUpCode, currentHits, moveHighlight, tryAdd, setErrorMessage, showNotice } = needs;
  const mounted = useMounted();
  const enterQueue = useRef<Promise<unknown>>(Promise.resolve());
  // The start of the field's text that entries still being handled have
  // taken: a person may type the next code before the last one's look-up
  // has answered, and that code must not be read with the last one's text.
  const taken = useRef("");

  const added = useCallback(
    (item: CatalogItem, qty: number, notice: string): EntryOutcome => {
      const refusal = tryAdd(item, qty);
      return refusal === null ? { added: true, notice } : refused(refusal);
    },
    [tryAdd],
  );

  /** An entry looked up by code or barcode, with its quantity. */
  const addCoded = useCallback(
    (item: CatalogItem, qty: number): EntryOutcome => {
      if (!Number.isInteger(qty) && !item.allowFraction) {
        return refused(`${item.itemName} can't be sold in fractional quantities.`);
      }
      return added(item, qty, `Added ${item.itemName} × ${shortNumber(qty)}`);
    },
    [added],
  );

  // An exact code or barcode wins over the hits, and the hits Enter takes are
  // those of the text typed; a scan takes an exact code only.
  const lookUp = useCallback(
    async (text: string, scanned: boolean): Promise<EntryOutcome> => {
      if (text !== "" && isQtyCodeEntry(text)) {
        const parsed = parseQtyCode(text);
        if (!parsed) return refused(`"${text}" isn't a valid quantity × code (try 3*SKU010).`);
        const item = await lookUpCode(parsed.code);
        return item ? addCoded(item, parsed.qty) : refused(notFoundText(parsed.code));
      }
      if (text !== "") {
        const exact = await lookUpCode(text);
        if (exact) return addCoded(exact, 1);
        if (scanned) return refused(notFoundText(text));
      }
      const { items, position } = await currentHits(text);
      const hit = items[position];
      if (hit) return added(hit, 1, `Added ${hit.itemName}`);
      return refused(text === "" ? null : notFoundText(text));
    },
    [addCoded, added, currentHits, lookUpCode],
  );

  /**
   * Handles one entry after those before it, in the order they were made;
   * its refusal joins those on show, and a look-up that fails is a refusal too.
   */
  const handleEntry = useCallback(
    (text: string, scanned: boolean): Promise<EntryOutcome | null> => {
      const outcome = enterQueue.current.then(async (): Promise<EntryOutcome | null> => {
        if (!mounted.current) return null;
        const result = await lookUp(text, scanned).catch(() => refused(lookUpFailedText(text)));
        if (!mounted.current) return null;
        if (result.added) showNotice(result.notice);
        else if (result.refusal !== null) setErrorMessage(result.refusal);
        return result;
      });
      enterQueue.current = outcome;
      return outcome;
    },
    [lookUp, mounted, setErrorMessage, showNotice],
  );

  /** A scanned code, from wherever the focus was; the search field is left as it is. */
  const enterScan = useCallback((code: string) => handleEntry(code.trim(), true), [handleEntry]);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (moveHighlight(event.key)) {
      event.preventDefault();
      return;
    }
    if (event.key !== "Enter") return;
    const field = event.currentTarget;
    const own = untaken(field.value, taken.current);
    if (own === null) taken.current = "";
    const entry = own ?? field.value;
    const text = entry.trim();
    // An empty field adds the highlighted hit only once the arrow keys chose it.
    if (text === "" && (needs.hits.length === 0 || needs.highlight.source !== "keyboard")) return;
    event.preventDefault();
    const keepText = event.ctrlKey && event.altKey;
    if (!keepText) taken.current += entry;
    void handleEntry(text, false).then((outcome) => {
      if (outcome === null) return;
      if (!keepText && taken.current.startsWith(entry)) taken.current = taken.current.slice(entry.length);
      if (!field.value.startsWith(entry)) return;
      const rest = keepText ? "" : field.value.slice(entry.length);
      if (!outcome.added && rest === "") {
        // A refused entry with nothing typed after it stays in the field,
        // selected: the next entry takes its place instead of being added
        // to its end.
        if (document.activeElement === field) field.select();
      } else if (text !== "" && !keepText) {
        // The entry leaves the field; what was typed after it stays.
        flushSync(() => setSearchText(rest));
      }
    });
  };

  return { onKeyDown, enterScan };
}

/** The field's text after what entries still being handled have taken; null when the field no longer starts with it. */
function untaken(value: string, takenText: string): string | null {
  return value.startsWith(takenText) ? value.slice(takenText.length) : null;
}
