// The invoice numbers local sales hold, so that an answer carrying a number
// another local sale already holds (a server or proxy that mixed up its
// answers) is never stored. Read from the database once, then kept as the
// outbox stores invoices: scanning every sale for each answer would cost
// more as the till's history grows. A holder it remembers is checked against
// its row before it counts, so a database emptied under the page misleads it
// into nothing.
import { listSaleInvoices, saleHoldsInvoice } from "@/data";

let held: Promise<Map<string, string>> | null = null;
/** Invoices claimed by a sale whose store is under way. */
const claimed = new Map<string, string>();

function heldInvoices(): Promise<Map<string, string>> {
  held ??= listSaleInvoices().then(
    (rows) => new Map(rows.map((row) => [row.salesInvoice, row.clientTransactionId])),
    (error: unknown) => {
      held = null;
      throw error;
    },
  );
  return held;
}

/**
 * Claims `invoice` for the sale `clientTransactionId` before its store:
 * false when another local sale holds or has claimed it. Every claim is
 * settled once its store has succeeded or failed.
 */
export async function claimInvoice(invoice: string, clientTransactionId: string): Promise<boolean> {
  const holder = (await heldInvoices()).get(invoice);
  const heldElsewhere =
    holder !== undefined && holder !== clientTransactionId && (await saleHoldsInvoice(holder, invoice));
  const claimer = claimed.get(invoice);
  if (heldElsewhere || (claimer !== undefined && claimer !== clientTransactionId)) return false;
  claimed.set(invoice, clientTransactionId);
  return true;
}

/** Ends a claim: the sale holds the invoice when its store succeeded. */
export async function settleInvoiceClaim(invoice: string, clientTransactionId: string, stored: boolean): Promise<void> {
  // Held before the claim goes: a claim checked in between must find one or the other.
  if (stored) (await heldInvoices()).set(invoice, clientTransactionId);
  if (claimed.get(invoice) === clientTransactionId) claimed.delete(invoice);
}
