// Manual retries from the status screens: the only way a refused record is
// sent again.
import { postingDateTime, type ApiCredentials, type SalePayload } from "@/api";
import {
  getLocalShift,
  getQueuedSale,
  localSave,
  markSaleFailed,
  resetSaleToPending,
  resetShiftCloseToPending,
  resetShiftOpenToPending,
  type LocalShift,
} from "@/data";
import { DAMAGED_SALE_MESSAGE, runSyncPass, sendSaleRecord, type SaleBody } from "./engine";
import { withOutboxLock } from "./outbox-lock";

/**
 * Sends one sale straight to the server, with the posting date and time of
 * now and without waiting for its shift's opening. It waits for any running
 * pass, so the sale is never in flight twice; a sale that pass synced
 * meanwhile is left alone. The stored payload keeps its own date and time.
 * Fails with a LocalSaveError when the till could not store the sale's new
 * state or the server's answer.
 */
export function retrySale(credentials: ApiCredentials, clientTransactionId: string): Promise<void> {
  return withOutboxLock(async () => {
    const sale = await getQueuedSale<SaleBody>(clientTransactionId);
    if (!sale || sale.status === "synced") return;
    if (sale.payload === null) {
      await markSaleFailed(clientTransactionId, DAMAGED_SALE_MESSAGE);
      return;
    }
    await localSave(resetSaleToPending(clientTransactionId));
    const shift = sale.localShiftId ? await getLocalShift(sale.localShiftId) : null;
    const body: SalePayload & { shift?: string } = {
      ...sale.payload,
      ...postingDateTime(),
      // Undefined leaves the member out of the request.
      shift: shift?.serverName ?? sale.payload.shift,
    };
    const sent = await sendSaleRecord(credentials, clientTransactionId, body);
    // The server answered, but the till could not keep it: the caller says why.
    if (sent.kind === "unsaved") throw sent.failure;
  });
}

/** Sets refused openings and closings back to pending, then runs one pass. */
export async function retryShiftSync(credentials: ApiCredentials, shifts: readonly LocalShift[]): Promise<void> {
  for (const shift of shifts) {
    if (shift.openSyncStatus === "failed") await resetShiftOpenToPending(shift.id);
    if (shift.closeSyncStatus === "failed") await resetShiftCloseToPending(shift.id);
  }
  await runSyncPass(credentials);
}
