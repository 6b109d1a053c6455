// The rows above the catalogue: the till's actions with the held-sale and
// syncing buttons, and the item-group filter.
import { memo } from "react";
import type { ItemGroupCount } from "@/data";
import { Button } from "@/kit";
import { keepSearchFocus } from "./catalog-tile";
import type { ChildRequests } from "./routing";
import type { Counts } from "./use-till-reads";

// The group chips scroll sideways and keep their height, with the scroll bar below the chips.
const chipRowClass = "themed-scroll flex shrink-0 gap-2 overflow-x-auto pb-2";
// The till's buttons and indicators wrap onto more rows: none is ever out of sight.
const actionRowClass = "flex shrink-0 flex-wrap gap-2";

export interface TillActionsProps {
  counts: Counts;
  refreshing: boolean;
  onRefresh: () => void;
  request: (change: Partial<ChildRequests>) => void;
  onOpenHeldSales: () => void;
}

// Both rows are drawn again only when their own properties change, not at
// every keystroke in the search field.
export const TillActions = memo(function TillActions({
  counts,
  refreshing,
  onRefresh,
  request,
  onOpenHeldSales,
}: TillActionsProps) {
  const syncCount = counts.failed + counts.pending + counts.shiftsNeedingSync;
  return (
    <div className={actionRowClass}>
      <Button variant="outline" disabled={refreshing} onClick={onRefresh}>
        {refreshing ? "Refreshing..." : "Refresh catalog"}
      </Button>
      <Button variant="outline" onClick={() => request({ printerSettings: true })}>
        Printer
      </Button>
      <Button variant="outline" onClick={() => request({ returns: true })}>
        Returns & Corrections
      </Button>
      <Button variant="outline" onClick={() => request({ expense: true })}>
        Record expense
      </Button>
      <Button variant="outline" onClick={() => request({ quotations: true })}>
        Quotations
      </Button>
      {counts.held > 0 ? (
        <Button variant="outline" onClick={onOpenHeldSales}>
          {counts.held} held sale{counts.held === 1 ? "" : "s"}
        </Button>
      ) : null}
      {syncCount > 0 ? (
        <Button
          variant={counts.failed + counts.refusedShifts > 0 ? "destructive" : "outline"}
          title="Sales and shifts still syncing, or rejected by the server"
          onClick={() => request({ sync: syncTab(counts) })}
        >
          Syncing ({syncCount})
        </Button>
      ) : null}
    </div>
  );
});

/**
 * The synchronisation tab that needs the cashier: a refused sale's, else a
 * refused shift's (it holds back the sales after it), else the sales still
 * waiting, else the shifts.
 */
function syncTab(counts: Counts): "sales" | "shifts" {
  if (counts.failed > 0) return "sales";
  if (counts.refusedShifts > 0) return "shifts";
  return counts.pending > 0 ? "sales" : "shifts";
}

export interface GroupFilterProps {
  itemGroups: ItemGroupCount[];
  selected: string | null;
  onSelect: (group: string | null) => void;
}

export const GroupFilter = memo(function GroupFilter({ itemGroups, selected, onSelect }: GroupFilterProps) {
  return (
    <div className={chipRowClass}>
      <Button
        size="sm"
        variant={selected === null ? "default" : "outline"}
        onMouseDown={keepSearchFocus}
        onClick={() => onSelect(null)}
      >
        All
      </Button>
      {itemGroups.map((group) => (
        <Button
          key={group.itemGroup}
          size="sm"
          variant={selected === group.itemGroup ? "default" : "outline"}
          onMouseDown={keepSearchFocus}
          onClick={() => onSelect(group.itemGroup)}
        >
          {group.itemGroup} ({group.itemCount})
        </Button>
      ))}
    </div>
  );
});
