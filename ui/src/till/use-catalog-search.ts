// The catalogue search behind the till's field: the hits of the text and
// group, the highlighted tile the arrow keys move, and code look-ups.
import { startTransition, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { findItemByCodeOrBarcode, searchItems, type CatalogItem } from "@/data";
import { putFieldText } from "./field-text";
import { SCAN_KEY_GAP_MS, SCAN_STALL_MS } from "./scan/burst";
import { searchLane } from "./search-lane";
import { keepShownItems } from "./shown-hits";
import { useLatest, useMounted } from "./use-latest";

interface Hits {
  items: CatalogItem[];
  /** The trimmed text and group they were searched for. */
  query: string;
  group: string | null;
  /** The number of the search they answer (see `asked`). */
  number: number;
}

interface Highlight {
  position: number;
  source: "mouse" | "keyboard";
}

/** The number of columns a CSS grid shows now; 1 without one. */
function gridColumns(grid: HTMLElement | null): number {
  if (!grid) return 1;
  const template = getComputedStyle(grid).gridTemplateColumns.trim();
  return Math.max(1, template === "" || template === "none" ? 1 : template.split(/\s+/).length);
}

const arrowMoves: Record<string, (columns: number) => number> = {
  ArrowRight: () => 1,
  ArrowLeft: () => -1,
  ArrowDown: (columns) => columns,
  ArrowUp: (columns) => -columns,
};

/**
 * How many keys the window has had, and whether the latest came at a
 * scanner's pace (within SCAN_KEY_GAP_MS of the one before). Its listener is
 * set up before the scan router's (the till screen calls this hook first),
 * so it also counts the keys the router holds back from the field.
 */
function useKeyPace(): { readonly current: { count: number; at: number; quick: boolean } } {
  const pace = useRef({ count: 0, at: Number.NEGATIVE_INFINITY, quick: false });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => {
      const { count, at } = pace.current;
      pace.current = { count: count + 1, at: event.timeStamp, quick: event.timeStamp - at <= SCAN_KEY_GAP_MS };
    };
    window.addEventListener("keydown", listener, { capture: true });
    return () => window.removeEventListener("keydown", listener, { capture: true });
  }, []);
  return pace;
}

/**
 * How long the hits of a text wait, at most, while keys come at a scanner's
 * pace after it: by then the scan router has either taken the text's key
 * back (a scan) or typed the keys it held (a person's quick keys).
 */
const QUICK_KEYS_SETTLE_MS = 2 * SCAN_STALL_MS;

/**
 * The search field's text lives in the field itself (it is not a controlled
 * input): a keystroke sends its search and draws nothing else, as a plain
 * input would. The screen is drawn again when the hits answer.
 */
export function useCatalogSearch() {
  const mounted = useMounted();
  const fieldRef = useRef<HTMLInputElement | null>(null);
  const fieldText = useRef("");
  const [hits, setHits] = useState<Hits>({ items: [], query: "", group: null, number: 0 });
  const [selectedGroup, setSelectedGroup] = useState<string | null>(null);
  const [highlight, setHighlight] = useState<Highlight>({ position: 0, source: "mouse" });
  const grid = useRef<HTMLDivElement>(null);
  const selectedGroupRef = useLatest(selectedGroup);
  const hitsRef = useLatest(hits);
  const highlightRef = useLatest(highlight);
  const keyPace = useKeyPace();
  const searches = useMemo(
    () =>
      searchLane(({ text, group }: { text: string; group: string | null }) =>
        searchItems({ query: text, itemGroup: group ?? undefined }),
      ),
    [],
  );

  // The latest search asked for, numbered, with its text and group: an
  // answer is drawn only while no newer search has been asked for.
  const asked = useRef({ number: 0, query: "", group: null as string | null });
  // The number of the latest search whose hits went to be drawn: while it is
  // newer than the hits on show, they may still replace them.
  const sentToDraw = useRef(0);

  /**
   * Runs a search through the lane; only the answer of the latest one asked
   * for becomes the hits (an older one answers null). It leaves at the end of
   * the task that asked for it: a code's look-up asked for in the same task
   * (a scan's Enter, which puts the field's text back first) goes before it.
   * `alsoOnDraw` runs in the same drawing as the hits.
   */
  const runSearch = useCallback(
    async (text: string, group: string | null, alsoOnDraw?: () => void): Promise<CatalogItem[] | null> => {
      const ask = { number: asked.current.number + 1, query: text.trim(), group };
      asked.current = ask;
      const keysAsked = keyPace.current.count;
      await Promise.resolve();
      if (asked.current !== ask) return null;
      const items = await searches.run({ text, group });
      if (items === null || !mounted.current) return null;
      // Keys at a scanner's pace since the text was typed: a scan is under
      // way, whose Enter takes the text's key back, or the router is holding
      // a person's quick keys, which change the text. Either way these hits
      // are about to be replaced: they wait, and are drawn only if not.
      if (keyPace.current.count !== keysAsked && keyPace.current.quick) {
        await new Promise((settled) => setTimeout(settled, QUICK_KEYS_SETTLE_MS));
        if (asked.current !== ask || !mounted.current) return null;
      }
      // Unchanged items keep their tiles, and unchanged hits the whole grid.
      // Drawn as a transition: keys, and a scanned line, go before the tiles;
      // and not at all once a newer search was asked for before they drew.
      sentToDraw.current = ask.number;
      startTransition(() => {
        alsoOnDraw?.();
        setHits((shown) => {
          if (asked.current !== ask) return shown;
          const kept = keepShownItems(shown.items, items);
          return kept === shown.items && shown.query === ask.query && shown.group === group
            ? shown
            : { items: kept, query: ask.query, group, number: ask.number };
        });
        setHighlight((current) => (current.position === 0 ? current : { ...current, position: 0 }));
      });
      return items;
    },
    [searches, mounted, keyPace],
  );

  /**
   * The text as the cashier typed it: its search leaves at once, and
   * `alsoOnDraw` runs in the drawing of its hits. A text put back to the one
   * whose hits are on show while a newer search is still under way (a scan
   * takes its first key back) searches nothing: the newer search is dropped
   * and never drawn, and the hits on show stay.
   */
  const typeSearchText = useCallback(
    (typed: string, alsoOnDraw?: () => void) => {
      fieldText.current = typed;
      const group = selectedGroupRef.current;
      const shown = hitsRef.current;
      const backToShown = typed.trim() === shown.query && group === shown.group;
      if (backToShown && (asked.current.query !== shown.query || asked.current.group !== shown.group)) {
        searches.drop();
        asked.current = { number: asked.current.number + 1, query: shown.query, group };
        // Should newer hits be on their way to the screen, these stay. Else
        // nothing is drawn: a scan's first key taken back draws nothing.
        if (sentToDraw.current > shown.number) startTransition(() => setHits(() => shown));
        return;
      }
      void runSearch(typed, group, alsoOnDraw).catch(() => null);
    },
    [selectedGroupRef, hitsRef, searches, runSearch],
  );

  /** Puts `shown` in the field, as if typed. */
  const setSearchText = useCallback(
    (shown: string) => {
      const field = fieldRef.current;
      if (field) putFieldText(field, shown);
      typeSearchText(shown);
    },
    [typeSearchText],
  );

  /** The field as it comes back (a child screen closed) shows the text it had. */
  const attachField = useCallback((element: HTMLInputElement | null) => {
    fieldRef.current = element;
    if (element) putFieldText(element, fieldText.current);
  }, []);

  // Focus without scrolling: a focus that lands while the cashier reaches for
  // a button lower down must not move the page under the pointer.
  const focusField = useCallback(() => fieldRef.current?.focus({ preventScroll: true }), []);

  /** Searches the text on show in the group chosen. */
  const searchShown = useCallback(
    (group: string | null) => void runSearch(fieldText.current, group).catch(() => null),
    [runSearch],
  );

  const searchCurrent = useCallback(
    () => runSearch(fieldText.current, selectedGroupRef.current).catch(() => null),
    [runSearch, selectedGroupRef],
  );

  /** A code's look-up, which no search waiting to be sent holds up. */
  const lookUpCode = useCallback(
    async (code: string): Promise<CatalogItem | null> => {
      const release = searches.hold();
      try {
        return await findItemByCodeOrBarcode(code);
      } finally {
        release();
      }
    },
    [searches],
  );

  /** The hits of the text and group as they stand, searched again when those on show are older. */
  const currentHits = useCallback(
    async (text: string): Promise<{ items: CatalogItem[]; position: number }> => {
      const group = selectedGroupRef.current;
      const shown = hitsRef.current;
      if (shown.query === text && shown.group === group) {
        return { items: shown.items, position: highlightRef.current.position };
      }
      const items = (await runSearch(text, group).catch(() => null)) ?? [];
      return { items, position: 0 };
    },
    [selectedGroupRef, hitsRef, highlightRef, runSearch],
  );

  /** Moves the highlight by an arrow key, row by row as the grid shows them; false for any other key. */
  const moveHighlight = (key: string): boolean => {
    const move = arrowMoves[key];
    if (!move || hits.items.length === 0) return false;
    const position = Math.min(Math.max(highlight.position + move(gridColumns(grid.current)), 0), hits.items.length - 1);
    setHighlight({ position, source: "keyboard" });
    return true;
  };

  const pointAt = useCallback((position: number) => setHighlight({ position, source: "mouse" }), []);

  return {
    /** Whether the hits on show are those of a typed text (not the whole group). */
    searching: hits.query !== "",
    attachField,
    focusField,
    setSearchText,
    typeSearchText,
    searchShown,
    selectedGroup,
    setSelectedGroup,
    hits: hits.items,
    highlight,
    grid,
    runSearch,
    searchCurrent,
    lookUpCode,
    currentHits,
    moveHighlight,
    pointAt,
  };
}

export type CatalogSearch = ReturnType<typeof useCatalogSearch>;
