// The list of shift openings and closings not yet on the server.
import { useRef, useState } from "react";
import type { ApiCredentials } from "@/api";
import { listShiftsNeedingSync, type CloseSyncStatus, type LocalShift, type OpenSyncStatus } from "@/data";
import {
  Alert,
  AlertDescription,
  Badge,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
} from "@/kit";
import { PendingListLayout, usePendingList } from "./pending-list";
import { retryShiftSync } from "./retry";
import { localDateTime } from "./screen-text";

export interface PendingShiftsScreenProps {
  credentials: ApiCredentials;
  onCountChange: (count: number) => void;
}

const OPEN_BADGE: Record<OpenSyncStatus, string> = {
  synced: "Open: synced",
  failed: "Open: rejected by server",
  pending: "Open: waiting for connection",
};

const CLOSE_BADGE: Record<CloseSyncStatus, string> = {
  not_closed: "Still open",
  synced: "Close: synced",
  failed: "Close: rejected by server",
  pending: "Close: waiting for connection",
};

/** Every shift the outbox still has to visit, with one "Retry sync now". */
export function PendingShiftsScreen({ credentials, onCountChange }: PendingShiftsScreenProps) {
  const { items: shifts, reload } = usePendingList(listShiftsNeedingSync, onCountChange);
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);

  const retryNow = async () => {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    try {
      await retryShiftSync(credentials, shifts);
    } catch {
      // The pass's failures are ignored; the list shows what is stored.
    }
    await reload();
    busyNow.current = false;
    setBusy(false);
  };

  return (
    <PendingListLayout
      actions={
        <Button variant="outline" disabled={busy} onClick={() => void retryNow()}>
          {busy ? "Syncing..." : "Retry sync now"}
        </Button>
      }
      emptyText="Nothing needs attention - every shift has synced."
    >
      {shifts.map((shift) => (
        <ShiftCard key={shift.id} shift={shift} />
      ))}
    </PendingListLayout>
  );
}

function ShiftCard({ shift }: { shift: LocalShift }) {
  const closed = shift.closedAt ? ` · Closed ${localDateTime(shift.closedAt)}` : "";
  return (
    <Card data-testid="pending-shift">
      <CardHeader>
        <CardTitle>{shift.cashierDisplayName}</CardTitle>
        <CardDescription>
          Opened {localDateTime(shift.openedAt)}
          {closed}
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col items-start gap-2">
        <div className="flex gap-2">
          <Badge variant={shift.openSyncStatus === "failed" ? "destructive" : "outline"}>
            {OPEN_BADGE[shift.openSyncStatus]}
          </Badge>
          <Badge variant={shift.closeSyncStatus === "failed" ? "destructive" : "outline"}>
            {CLOSE_BADGE[shift.closeSyncStatus]}
          </Badge>
        </div>
        {shift.openSyncError && (
          <Alert variant="destructive">
            <AlertDescription>Open: {shift.openSyncError}</AlertDescription>
          </Alert>
        )}
        {shift.closeSyncError && (
          <Alert variant="destructive">
            <AlertDescription>Close: {shift.closeSyncError}</AlertDescription>
          </Alert>
        )}
      </CardContent>
    </Card>
  );
}
