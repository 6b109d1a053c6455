// The confirmed sale's way into the outbox and onto paper: one recording at a
// time, "Try again" with the same sale, and the receipt copy on request.
import { useRef, useState } from "react";
import type { ReceiptSnapshot } from "@/printing";
import type { RecordSaleOutcome } from "@/sync";
import type { ApiCredentials } from "@/api";
import { printSaleReceipt, recordCheckoutSale, type SaleToRecord } from "./record";
import { useSingleFlight } from "./single-flight";

/** The steps of the checkout the recording moves it through. */
export type RecordingView =
  | { name: "submitting" }
  | { name: "not-saved"; error: string; canGoBack: boolean }
  | { name: "result"; outcome: RecordSaleOutcome; snapshot: ReceiptSnapshot };

export function useSaleRecording(credentials: ApiCredentials, show: (view: RecordingView) => void) {
  const [printFailure, setPrintFailure] = useState<string | null>(null);
  const [printing, setPrinting] = useState(false);
  // The sale's drawer pulse travels at the end of its receipt, so a print
  // that failed never opened the drawer: the pulse stays owed, and goes with
  // the next print that gets through, once.
  const [drawerOwed, setDrawerOwed] = useState(false);
  const owesDrawer = useRef(false);
  // The sale being recorded, kept for "Try again" after a local failure, and
  // the id of a sale known not to be stored, reused by the next confirmation.
  const saleInFlight = useRef<SaleToRecord | null>(null);
  const unsavedId = useRef<string | null>(null);
  const recordFlight = useSingleFlight();
  const printFlight = useSingleFlight();

  async function recordAndPrint(sale: SaleToRecord) {
    show({ name: "submitting" });
    const recording = await recordCheckoutSale(credentials, sale);
    if (recording.kind === "not-saved") {
      unsavedId.current = sale.payload.client_transaction_id;
      show({ name: "not-saved", error: recording.error, canGoBack: recording.stored === false });
      return;
    }
    unsavedId.current = null;
    const { outcome } = recording;
    const snapshot =
      outcome.kind === "synced" ? { ...sale.snapshot, invoiceNumber: outcome.result.sales_invoice } : sale.snapshot;
    owesDrawer.current = true;
    await print(snapshot, false);
    show({ name: "result", outcome, snapshot });
  }

  /** Records the sale `build` makes with the id it is given, unless it makes none. */
  const record = (build: (clientTransactionId: string) => SaleToRecord | null) =>
    recordFlight(async () => {
      const sale = build(unsavedId.current ?? crypto.randomUUID());
      if (!sale) return;
      saleInFlight.current = sale;
      await recordAndPrint(sale);
    });

  const tryAgain = () =>
    recordFlight(async () => {
      if (saleInFlight.current) await recordAndPrint(saleInFlight.current);
    });

  const printCopy = (snapshot: ReceiptSnapshot) =>
    printFlight(async () => {
      setPrintFailure(null);
      setPrinting(true);
      await print(snapshot, true);
      setPrinting(false);
    });

  /** Prints the receipt, with the drawer pulse while it is owed; a print that got through pays it. */
  async function print(snapshot: ReceiptSnapshot, copy: boolean) {
    const failure = await printSaleReceipt(snapshot, { copy, openDrawer: owesDrawer.current });
    if (failure === null) owesDrawer.current = false;
    setDrawerOwed(owesDrawer.current);
    setPrintFailure(failure);
  }

  return { printFailure, drawerOwed, printing, record, tryAgain, printCopy };
}
