// Client of the shell's HTTP service: the request runs in the shell (no
// browser CORS, certificate checks by the shell) and the whole answer comes
// back in one reply.
import { invoke, invokeUnread, type ReplySink } from "./invoke";

export interface HttpRequest {
  url: string;
  method?: string;
  /** Sent in this order; a name may repeat. */
  headers?: Array<[string, string]>;
  body?: string | null;
  /** Milliseconds allowed to establish the connection; none when absent. */
  connectTimeout?: number | null;
  /** Caller-chosen id that `cancelFetch` names. */
  rid?: number | string;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  /** The final address, after redirects. */
  url: string;
  headers: Array<[string, string]>;
  body: string;
}

/**
 * Performs one request. Any HTTP status is an answer; rejects with the
 * shell's error text (a string) only when no answer came.
 */
export function httpFetch(request: HttpRequest): Promise<HttpResponse> {
  return invoke<HttpResponse>("plugin:http|fetch", { ...request });
}

/**
 * `httpFetch` with its reply left unread and handed to `sink` as it comes:
 * `readReply` turns it into the HttpResponse, where reading a long answer
 * does not hold up the page.
 */
export function httpFetchUnread(request: HttpRequest, sink: ReplySink): Promise<void> {
  return invokeUnread("plugin:http|fetch", { ...request }, sink);
}

/** Aborts the fetch started with `rid`; it then rejects with "request cancelled". */
export function cancelFetch(rid: number | string): Promise<void> {
  return invoke<null>("plugin:http|fetch_cancel", { rid }).then(() => undefined);
}
