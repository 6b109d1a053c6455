// The error box of the return and correction flows.
import { Alert, AlertDescription } from "@/kit";

/** A destructive alert with the text, when there is one. */
export function ProblemAlert({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <Alert variant="destructive">
      <AlertDescription>{text}</AlertDescription>
    </Alert>
  );
}
