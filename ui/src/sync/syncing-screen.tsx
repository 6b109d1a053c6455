// The synchronisation screen: pending sales and shifts in two tabs.
import { useEffect, useRef, useState } from "react";
import type { ApiCredentials } from "@/api";
import { listShiftsNeedingSync, listUnsyncedSales } from "@/data";
import { Button, useEscapeKey } from "@/kit";
import { onSyncPassEnd } from "./engine";
import { PendingSalesScreen } from "./pending-sales-screen";
import { PendingShiftsScreen } from "./pending-shifts-screen";

export type SyncingTab = "sales" | "shifts";

export interface SyncingScreenProps {
  credentials: ApiCredentials;
  initialTab: SyncingTab;
  onClose: () => void;
}

function tabTitle(name: string, count: number | null): string {
  return count !== null && count > 0 ? `${name} (${count})` : name;
}

/** What the outbox still holds or was refused, in two tabs. */
export function SyncingScreen({ credentials, initialTab, onClose }: SyncingScreenProps) {
  const [tab, setTab] = useState<SyncingTab>(initialTab);
  const [salesCount, setSalesCount] = useState<number | null>(null);
  const [shiftsCount, setShiftsCount] = useState<number | null>(null);
  useEscapeKey(onClose);

  // A count once known follows every pass, also while its tab is not shown:
  // a pass that settles the last sale takes "(1)" off "Sales" at once.
  const counts = useRef({ sales: salesCount, shifts: shiftsCount });
  useEffect(() => {
    counts.current = { sales: salesCount, shifts: shiftsCount };
  });
  useEffect(
    () =>
      onSyncPassEnd(() => {
        const ignore = () => {};
        if (counts.current.sales !== null) listUnsyncedSales().then((sales) => setSalesCount(sales.length), ignore);
        if (counts.current.shifts !== null) {
          listShiftsNeedingSync().then((shifts) => setShiftsCount(shifts.length), ignore);
        }
      }),
    [],
  );

  const tabButton = (name: SyncingTab, title: string) => (
    <Button
      type="button"
      variant="ghost"
      role="tab"
      aria-selected={tab === name}
      className={
        "-mb-px h-9 rounded-none border-0 border-b-2 hover:bg-transparent dark:hover:bg-transparent " +
        (tab === name
          ? "border-primary text-foreground"
          : "border-transparent text-muted-foreground hover:text-foreground")
      }
      onClick={() => setTab(name)}
    >
      {title}
    </Button>
  );

  return (
    <div className="flex h-full flex-1 flex-col gap-4 p-4">
      <div className="flex items-center justify-between">
        <h1 className="text-xl font-semibold">Syncing</h1>
        <Button variant="outline" onClick={onClose}>
          Back to till
        </Button>
      </div>
      <div role="tablist" className="flex border-b border-border">
        {tabButton("sales", tabTitle("Sales", salesCount))}
        {tabButton("shifts", tabTitle("Shifts", shiftsCount))}
      </div>
      {tab === "sales" ? (
        <PendingSalesScreen credentials={credentials} onCountChange={setSalesCount} />
      ) : (
        <PendingShiftsScreen credentials={credentials} onCountChange={setShiftsCount} />
      )}
    </div>
  );
}
