// The till's alerts above the catalogue: the held-sale reminder, a till with
// no Manager, the latest error and the passing notice.
import { Alert, AlertDescription, Button } from "@/kit";

export function HeldSaleReminder({
  text,
  onReview,
  onDismiss,
}: {
  text: string;
  onReview: () => void;
  onDismiss: () => void;
}) {
  return (
    <Alert className="flex items-center justify-between gap-2">
      <span>{text}</span>
      <span className="flex gap-2">
        <Button variant="outline" size="sm" onClick={onReview}>
          Review
        </Button>
        <Button variant="ghost" size="sm" onClick={onDismiss}>
          Dismiss
        </Button>
      </span>
    </Alert>
  );
}

export function NoManagerAlert() {
  return (
    <Alert variant="destructive">
      <AlertDescription>
        No Manager is set up for this till — whole-sale discounts, returns, voids, payment fixes, and expenses all need
        a Manager's PIN to approve, so none of them can be completed right now. Add one from the manager app's Staff tab
        (role: Manager) before you need it.
      </AlertDescription>
    </Alert>
  );
}

export function TillError({ text }: { text: string }) {
  return (
    <Alert variant="destructive" data-testid="till-error">
      <AlertDescription>{text}</AlertDescription>
    </Alert>
  );
}

export function TillNotice({ text }: { text: string }) {
  return (
    <Alert data-testid="till-notice" className="border-green-600/40 bg-green-600/10 text-green-700 dark:text-green-400">
      <AlertDescription className="text-inherit">{text}</AlertDescription>
    </Alert>
  );
}
