// The catalogue search behind the till's field: the hits of the text and
// group, the highlighted tile the arrow keys move, and code look-ups.
import { useCallback, useMemo, useRef, useState } from "react";
import { findItemByCodeOrBarcode, searchItems, type CatalogItem } from "@/data";
import { searchLane } from "./search-lane";
import { keepShownItems } from "./shown-hits";
import { useLatest, useMounted } from "./use-latest";

interface Hits {
  items: CatalogItem[];
  /** The trimmed text and group they were searched for. */
  query: string;
  group: string | null;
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

export function useCatalogSearch() {
  const mounted = useMounted();
  const [searchText, setSearchText] = useState("");
  const [hits, setHits] = useState<Hits>({ items: [], query: "", group: null });
  const [selectedGroup, setSelectedGroup] = useState<string | null>(null);
  const [highlight, setHighlight] = useState<Highlight>({ position: 0, source: "mouse" });
  const grid = useRef<HTMLDivElement>(null);
  const searchTextRef = useLatest(searchText);
  const selectedGroupRef = useLatest(selectedGroup);
  const hitsRef = useLatest(hits);
  const highlightRef = useLatest(highlight);
  // The search a keystroke sent itself, which the effect after the new text
  // is drawn then need not send again.
  const typedSearch = useRef<{ text: string; group: string | null } | null>(null);
  const searches = useMemo(
    () =>
      searchLane(({ text, group }: { text: string; group: string | null }) =>
        searchItems({ query: text, itemGroup: group ?? undefined }),
      ),
    [],
  );

  /**
   * Runs a search through the lane; only the answer of the latest one asked
   * for becomes the hits (an older one answers null).
   */
  const runSearch = useCallback(
    async (text: string, group: string | null): Promise<CatalogItem[] | null> => {
      const items = await searches.run({ text, group });
      if (items === null || !mounted.current) return null;
      // Unchanged items keep their tiles, and unchanged hits the whole grid.
      setHits((shown) => {
        const kept = keepShownItems(shown.items, items);
        const query = text.trim();
        return kept === shown.items && shown.query === query && shown.group === group
          ? shown
          : { items: kept, query, group };
      });
      setHighlight((current) => (current.position === 0 ? current : { ...current, position: 0 }));
      return items;
    },
    [searches, mounted],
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

  /**
   * The text as the cashier typed it: its search leaves at once, before the
   * screen is drawn again with the new text.
   */
  const typeSearchText = useCallback(
    (text: string) => {
      const group = selectedGroupRef.current;
      typedSearch.current = { text, group };
      setSearchText(text);
      void runSearch(text, group).catch(() => null);
    },
    [selectedGroupRef, runSearch],
  );

  /** Searches the text and group on show, unless the keystroke that typed them already did. */
  const searchShown = useCallback(
    (text: string, group: string | null) => {
      const typed = typedSearch.current;
      typedSearch.current = null;
      if (typed?.text === text && typed.group === group) return;
      void runSearch(text, group).catch(() => null);
    },
    [runSearch],
  );

  const searchCurrent = useCallback(
    () => runSearch(searchTextRef.current, selectedGroupRef.current).catch(() => null),
    [runSearch, searchTextRef, selectedGroupRef],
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
    searchText,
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
