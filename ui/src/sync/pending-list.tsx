// What the pending sales and pending shifts screens share: reading their list
// (and telling the count) and the layout of actions above a scrolling list.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { onSyncPassEnd } from "./engine";

/**
 * The stored list, read on show, by `reload` and whenever a pass ends (a
 * background pass may have settled what is listed); each read reports its
 * count.
 */
export function usePendingList<T>(
  list: () => Promise<T[]>,
  onCountChange: (count: number) => void,
): { items: T[]; reload: () => Promise<void> } {
  const [items, setItems] = useState<T[]>([]);
  const readList = useRef(list);
  const reportCount = useRef(onCountChange);
  useEffect(() => {
    readList.current = list;
    reportCount.current = onCountChange;
  });

  const reload = useCallback(async () => {
    try {
      const listed = await readList.current();
      setItems(listed);
      reportCount.current(listed.length);
    } catch {
      // The list stays as it was; these screens report no local failure.
    }
  }, []);

  useEffect(() => {
    void reload();
    return onSyncPassEnd(() => void reload());
  }, [reload]);

  return { items, reload };
}

/** Actions at the end of a row above the list, or the empty text when the list has nothing. */
export function PendingListLayout({
  actions,
  notice,
  emptyText,
  children,
}: {
  actions: ReactNode;
  /** Shown above the list, e.g. why the last retry could not be kept. */
  notice?: ReactNode;
  emptyText: string;
  /** The list's cards; none shows the empty text. */
  children: ReactNode[];
}) {
  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex justify-end">{actions}</div>
      {notice}
      {/* The cards keep their height; the list scrolls instead of squashing them. */}
      <div className="themed-scroll flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto *:shrink-0">
        {children.length === 0 ? <p className="text-sm text-muted-foreground">{emptyText}</p> : children}
      </div>
    </div>
  );
}
