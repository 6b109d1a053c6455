import { useCallback, useEffect, useRef, useState } from "react";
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
  const [shifts, setShifts] = useState<LocalShift[]>([]);
  const [busy, setBusy] = useState(false);
  const busyNow = useRef(false);
  const reportCount = useRef(onCountChange);
  useEffect(() => {
    reportCount.current = onCountChange;
  });

  const reload = useCallback(async () => {
    try {
      const listed = await listShiftsNeedingSync();
      setShifts(listed);
      reportCount.current(listed.length);
    } catch {
      // The list stays as it was; these screens report no local failure.
    }
  }, []);

  useEffect(() => {
    void reload();
  }, [reload]);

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
    <div className="flex min-h-0 flex-1 flex-col gap-3">
      <div className="flex justify-end">
        <Button variant="outline" disabled={busy} onClick={() => void retryNow()}>
          {busy ? "Syncing..." : "Retry sync now"}
        </Button>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto">
        {shifts.length === 0 ? (
          <p className="text-sm text-muted-foreground">Nothing needs attention - every shift has synced.</p>
        ) : (
          shifts.map((shift) => <ShiftCard key={shift.id} shift={shift} />)
        )}
      </div>
    </div>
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
