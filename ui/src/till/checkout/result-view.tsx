// The checkout's last step: the sale saved (sent or queued), or why it was not.
import { Alert, AlertDescription, Button, formatMoney } from "@/kit";
import type { QueuedReason, RecordSaleOutcome } from "@/sync";
import { CheckoutCard } from "./layout";

export const DRAWER_SHUT_TEXT = "The cash drawer didn't open either: it opens with the next receipt that prints.";

export const OFFLINE_TEXT = "No connection right now - this sale will sync automatically once the till is back online.";

// A sale that waits while the server answers: what holds it back, not a
// connection that is there.
export const HELD_BY_OPENING_TEXT =
  'Saved on this till, not sent yet: the server refused a shift opening, which holds back this sale. See "Syncing", then "Shifts".';
export const SERVER_SLOW_TEXT = "The server is slow to answer - this sale will sync automatically in the background.";

const queuedTexts: Record<QueuedReason, string> = {
  "refused-opening": HELD_BY_OPENING_TEXT,
  "server-slow": SERVER_SLOW_TEXT,
};

function resultTitle(outcome: RecordSaleOutcome): string {
  if (outcome.kind === "synced") return "Sale complete";
  if (outcome.kind === "queued") return "Sale recorded";
  return "Sale recorded, needs review";
}

function resultDescription(outcome: RecordSaleOutcome, total: number, currency: string | null): string {
  if (outcome.kind === "synced") return `Invoice ${outcome.result.sales_invoice} · ${formatMoney(total, currency)}`;
  if (outcome.kind === "queued") return outcome.reason ? queuedTexts[outcome.reason] : OFFLINE_TEXT;
  return outcome.message;
}

export interface ResultViewProps {
  outcome: RecordSaleOutcome;
  total: number;
  currency: string | null;
  printFailure: string | null;
  /** The sale's drawer pulse has not gone out yet: the last print failed before it. */
  drawerOwed: boolean;
  printing: boolean;
  onPrintCopy: () => void;
  onNewSale: () => void;
}

export function ResultView({
  outcome,
  total,
  currency,
  printFailure,
  drawerOwed,
  printing,
  onPrintCopy,
  onNewSale,
}: ResultViewProps) {
  return (
    <CheckoutCard title={resultTitle(outcome)} description={resultDescription(outcome, total, currency)}>
      {printFailure !== null && (
        <Alert variant="destructive">
          <AlertDescription>
            <p>Receipt didn't print: {printFailure}</p>
            {drawerOwed && <p>{DRAWER_SHUT_TEXT}</p>}
          </AlertDescription>
        </Alert>
      )}
      <Button type="button" variant="outline" disabled={printing} onClick={onPrintCopy}>
        {printFailure !== null ? "Try printing again" : "Print another copy"}
      </Button>
      {/* Enter starts the next sale, whose first scan then lands in the search field. */}
      <Button type="button" autoFocus className="w-full" onClick={onNewSale}>
        New sale
      </Button>
    </CheckoutCard>
  );
}

export interface NotSavedViewProps {
  error: string;
  /** Going back is offered only when the sale is known not to be stored. */
  canGoBack: boolean;
  onTryAgain: () => void;
  onBack: () => void;
}

/** A local failure while storing the sale; trying again re-sends the same sale, same id. */
export function NotSavedView({ error, canGoBack, onTryAgain, onBack }: NotSavedViewProps) {
  return (
    <CheckoutCard title="Sale not saved" description="The sale couldn't be stored on this till.">
      <Alert variant="destructive">
        <AlertDescription>{error}</AlertDescription>
      </Alert>
      <Button type="button" onClick={onTryAgain}>
        Try again
      </Button>
      {canGoBack && (
        <Button type="button" variant="ghost" onClick={onBack}>
          Back
        </Button>
      )}
    </CheckoutCard>
  );
}
