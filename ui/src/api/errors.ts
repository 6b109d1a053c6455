// How a server refusal is told from a server that could not be reached.

/**
 * The server answered with a status outside 200-299. Every other failure of
 * a call (no answer, an answer that is not JSON, a 502, 503 or 504 without
 * the server's own message) is not an ApiError, and callers treat it as the
 * server being unreachable.
 */
export class ApiError extends Error {
  readonly httpStatus: number;

  constructor(message: string, httpStatus: number) {
    super(message);
    this.name = "ApiError";
    this.httpStatus = httpStatus;
  }
}

export function isApiError(error: unknown): error is ApiError {
  return error instanceof ApiError;
}

/** Text content of an HTML fragment: markup dropped, references decoded, trimmed. */
export function stripHtml(text: string): string {
  try {
    const document = new DOMParser().parseFromString(text, "text/html");
    return (document.body?.textContent ?? "").trim();
  } catch {
    return text;
  }
}

/**
 * The server's own message in an error body: `_server_messages` is a JSON
 * text of a list of JSON texts; the first one's `message`, markup stripped.
 * Null when there is none or anything on the way does not parse.
 */
export function extractServerMessage(body: unknown): string | null {
  if (typeof body !== "object" || body === null) return null;
  const serverMessages = (body as Record<string, unknown>)._server_messages;
  if (typeof serverMessages !== "string" || serverMessages === "") return null;
  try {
    const list: unknown = JSON.parse(serverMessages);
    if (!Array.isArray(list) || typeof list[0] !== "string") return null;
    const first: unknown = JSON.parse(list[0]);
    if (typeof first !== "object" || first === null) return null;
    const message = (first as Record<string, unknown>).message;
    if (typeof message !== "string" || message === "") return null;
    return stripHtml(message);
  } catch {
    return null;
  }
}

export const UNREACHABLE_TEXT = "Couldn't reach the server.";

/** A failed server exchange as a cashier reads it: a refusal in the server's words, else the server out of reach. */
export function serverFailureText(error: unknown): string {
  return isApiError(error) ? error.message : UNREACHABLE_TEXT;
}

/**
 * The text of any failure: an Error's message (after its name when asked),
 * or the rejected value itself (the shell rejects with text).
 */
export function failureText(failure: unknown, { withName = false } = {}): string {
  if (!(failure instanceof Error)) return String(failure);
  return withName ? `${failure.name}: ${failure.message}` : failure.message;
}
