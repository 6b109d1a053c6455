// Records a confirmed sale and prints its receipt. A local failure while
// recording may come before or after the sale row was written, so the row is
// looked up by its client transaction id before anything else is decided.
import type { ApiCredentials, SalePayload } from "@/api";
import { getQueuedSale, storageFailureText } from "@/data";
import { buildReceiptNodes, printFailureText, printReceipt, type ReceiptSnapshot } from "@/printing";
import { outcomeOfStoredSale, recordSale, type RecordSaleOutcome } from "@/sync";
import { buildReceiptSnapshot, buildSalePayload, type SaleDraft } from "./sale";

export interface SaleToRecord {
  payload: SalePayload;
  snapshot: ReceiptSnapshot;
  grandTotal: number;
  cashierName: string;
  localShiftId: string;
}

/** The draft as the outbox stores it and the receipt prints it. */
export function saleToRecord(draft: SaleDraft, localShiftId: string): SaleToRecord {
  return {
    payload: buildSalePayload(draft),
    snapshot: buildReceiptSnapshot(draft),
    grandTotal: draft.amounts.total,
    cashierName: draft.cashier.displayName,
    localShiftId,
  };
}

export type RecordingResult =
  | { kind: "recorded"; outcome: RecordSaleOutcome }
  /** stored: false when the sale is known not to be stored, "unknown" when that couldn't be read. */
  | { kind: "not-saved"; error: string; stored: false | "unknown" };

export async function recordCheckoutSale(credentials: ApiCredentials, sale: SaleToRecord): Promise<RecordingResult> {
  try {
    const outcome = await recordSale(
      credentials,
      sale.payload,
      sale.grandTotal,
      sale.cashierName,
      sale.localShiftId,
      sale.snapshot,
    );
    return { kind: "recorded", outcome };
  } catch (error) {
    const text = storageFailureText(error);
    try {
      const stored = await getQueuedSale(sale.payload.client_transaction_id);
      // The failure was local: the network was not what failed.
      if (stored) return { kind: "recorded", outcome: outcomeOfStoredSale(stored, true) };
      return { kind: "not-saved", error: text, stored: false };
    } catch {
      return { kind: "not-saved", error: text, stored: "unknown" };
    }
  }
}

/**
 * Prints the receipt, a copy marked as a reprint, with the drawer pulse when
 * asked. Answers the failure text, or null.
 */
export async function printSaleReceipt(
  snapshot: ReceiptSnapshot,
  { copy, openDrawer }: { copy: boolean; openDrawer: boolean },
): Promise<string | null> {
  try {
    await printReceipt(buildReceiptNodes(snapshot, { reprint: copy }), openDrawer);
    return null;
  } catch (error) {
    return printFailureText(error);
  }
}
