// How a failed activation reads: a refusal in the server's words, anything
// else as the server being out of reach, with what failed in brackets.
import { failureText, isApiError } from "@/api";

/** The activation screen's longer form, naming what failed in brackets. */
export function activationFailureText(error: unknown): string {
  if (isApiError(error)) return error.message;
  return `Couldn't reach the server. Check your network connection and try again. [${failureText(error, { withName: true })}]`;
}
