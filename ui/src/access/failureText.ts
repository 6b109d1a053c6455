// How a failed server exchange reads on the access screens: a refusal in the
// server's words, anything else as the server being out of reach.
import { isApiError } from "@/api";

export const UNREACHABLE_TEXT = "Couldn't reach the server.";

export function serverFailureText(error: unknown): string {
  return isApiError(error) ? error.message : UNREACHABLE_TEXT;
}

/** The activation screen's longer form, naming what failed in brackets. */
export function activationFailureText(error: unknown): string {
  if (isApiError(error)) return error.message;
  const detail =
    error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  return `Couldn't reach the server. Check your network connection and try again. [${detail}]`;
}
