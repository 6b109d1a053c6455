// The list of sales not yet on the server, with their state and a way to send them again.
import { useRef, useState } from "react";
import type { ApiCredentials } from "@/api";
import { isLocalSaveError, listShiftsNeedingSync, listUnsyncedSales, type LocalShift, type QueuedSale } from "@/data";
import { Alert, AlertDescription, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/kit";
import { PendingListLayout, usePendingList } from "./pending-list";
import { retrySale } from "./retry";
import { localDateTime, unsavedAnswerText } from "./screen-text";

/** A listed sale, and whether a refused shift opening holds it back. */
interface ListedSale {
  sale: QueuedSale;
  heldBack: boolean;
}

/**
 * The shifts a refused opening holds back, as a pass does: the first shift
 * whose opening the server refused and every shift opened after it.
 */
export function heldBackShiftIds(shifts: readonly LocalShift[]): Set<string> {
  const held = new Set<string>();
  for (const shift of shifts) {
    if (held.size > 0 || shift.openSyncStatus === "failed") held.add(shift.id);
  }
  return held;
}

async function listSales(): Promise<ListedSale[]> {
  const [sales, shifts] = await Promise.all([listUnsyncedSales(), listShiftsNeedingSync()]);
  const held = heldBackShiftIds(shifts);
  return sales.map((sale) => ({
    sale,
    heldBack: sale.status === "pending" && sale.localShiftId !== null && held.has(sale.localShiftId),
  }));
}

export interface PendingSalesScreenProps {
  credentials: ApiCredentials;
  onCountChange: (count: number) => void;
}

/** Every sale not yet synced, with a retry for each and for all. */
export function PendingSalesScreen({ credentials, onCountChange }: PendingSalesScreenProps) {
  const { items: sales, reload } = usePendingList(listSales, onCountChange);
  const [retrying, setRetrying] = useState<ReadonlySet<string>>(new Set());
  const [retryingAll, setRetryingAll] = useState(false);
  const [storageError, setStorageError] = useState<string | null>(null);
  // Guards against a second press before the disabled state has rendered.
  const busyKeys = useRef(new Set<string>());
  const allBusy = useRef(false);

  const markRetrying = (key: string, on: boolean) => {
    if (on) busyKeys.current.add(key);
    else busyKeys.current.delete(key);
    setRetrying(new Set(busyKeys.current));
  };

  const retryOne = async (key: string) => {
    if (busyKeys.current.has(key) || allBusy.current) return;
    markRetrying(key, true);
    setStorageError(null);
    try {
      await retrySale(credentials, key);
    } catch (error) {
      // Otherwise not reported: the sale shows as it is stored once the list is read.
      if (isLocalSaveError(error)) setStorageError(unsavedAnswerText(error.message));
    } finally {
      markRetrying(key, false);
    }
    await reload();
  };

  const retryAll = async () => {
    if (allBusy.current || busyKeys.current.size > 0) return;
    allBusy.current = true;
    setRetryingAll(true);
    setStorageError(null);
    try {
      for (const { sale } of sales) {
        try {
          await retrySale(credentials, sale.clientTransactionId);
        } catch (error) {
          // Each sale is tried whatever the one before it gave.
          if (isLocalSaveError(error)) setStorageError(unsavedAnswerText(error.message));
        }
      }
    } finally {
      allBusy.current = false;
      setRetryingAll(false);
    }
    await reload();
  };

  return (
    <PendingListLayout
      actions={
        sales.length > 1 && (
          <Button variant="outline" disabled={retryingAll || retrying.size > 0} onClick={() => void retryAll()}>
            {retryingAll ? "Retrying all..." : "Retry all"}
          </Button>
        )
      }
      notice={
        storageError !== null && (
          <Alert variant="destructive">
            <AlertDescription>{storageError}</AlertDescription>
          </Alert>
        )
      }
      emptyText="Nothing needs attention - every sale has synced."
    >
      {sales.map(({ sale, heldBack }) => (
        <SaleCard
          key={sale.clientTransactionId}
          sale={sale}
          heldBack={heldBack}
          busy={retrying.has(sale.clientTransactionId)}
          disabled={retryingAll || retrying.has(sale.clientTransactionId)}
          onRetry={() => void retryOne(sale.clientTransactionId)}
        />
      ))}
    </PendingListLayout>
  );
}

interface SaleCardProps {
  sale: QueuedSale;
  heldBack: boolean;
  busy: boolean;
  disabled: boolean;
  onRetry: () => void;
}

/**
 * How a sale's state reads on its card: a sale whose details no longer read
 * back can't be sent at all, and one behind a refused opening waits for that,
 * not for a connection.
 */
function saleState(sale: QueuedSale, heldBack: boolean): string {
  if (sale.payload === null) return "Can't be sent";
  if (sale.status === "failed") return "Rejected by server";
  return heldBack ? "Held back by a refused shift opening" : "Waiting for connection";
}

function SaleCard({ sale, heldBack, busy, disabled, onRetry }: SaleCardProps) {
  const state = saleState(sale, heldBack);
  return (
    <Card data-testid="pending-sale">
      <CardHeader>
        <CardTitle>
          {sale.cashierName ?? ""} · {sale.grandTotal.toFixed(2)}
        </CardTitle>
        <CardDescription>
          {state} · {localDateTime(sale.createdAt)}
        </CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col items-start gap-2">
        {sale.errorMessage && (
          <Alert variant="destructive">
            <AlertDescription>{sale.errorMessage}</AlertDescription>
          </Alert>
        )}
        {sale.payload !== null && (
          <Button disabled={disabled} onClick={onRetry}>
            {busy ? "Retrying..." : "Retry"}
          </Button>
        )}
      </CardContent>
    </Card>
  );
}
