// The one request routine to the business server: POST JSON to
// {base}/api/method/{method} through the shell's HTTP service.
import { httpFetch, httpFetchUnread, type HttpRequest, type HttpResponse } from "@/shell/http";
import type { ReplySink } from "@/shell/invoke";
import { ApiError, extractServerMessage } from "./errors";
import type { ApiCredentials, PostingDateTime } from "./types";

/** How long a call may take to connect; nothing else limits it. */
export const CONNECT_TIMEOUT_MS = 8_000;

// Until the root or activation sets the real address: a server on this machine.
let apiBaseUrl = "http://127.0.0.1:8000";

/** Sets the server address; trailing "/" are dropped so both spellings agree. */
export function setApiBaseUrl(url: string): void {
  apiBaseUrl = url.replace(/\/+$/, "");
}

export function getApiBaseUrl(): string {
  return apiBaseUrl;
}

/** The server's address of a server-relative path (e.g. a thumbnail), or null. */
export function apiUrl(path: string | null | undefined): string | null {
  if (path === null || path === undefined || path === "") return null;
  return apiBaseUrl + path;
}

/** The Authorization value of every call but activation. */
export function tokenAuthHeader(apiKey: string, apiSecret: string): string {
  return `token ${apiKey}:${apiSecret}`;
}

export function authFor(credentials: ApiCredentials): string {
  return tokenAuthHeader(credentials.apiKey, credentials.apiSecret);
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** The moment in the till's local time, as the server's posting date and time. */
export function postingDateTime(moment: Date = new Date()): PostingDateTime {
  return {
    posting_date: `${moment.getFullYear()}-${twoDigits(moment.getMonth() + 1)}-${twoDigits(moment.getDate())}`,
    posting_time: `${twoDigits(moment.getHours())}:${twoDigits(moment.getMinutes())}:${twoDigits(moment.getSeconds())}`,
  };
}

const NO_BODY = Symbol("no JSON body");

// Bad gateway, unavailable, gateway time-out: a proxy or load balancer
// answering for a server that is down or restarting. Without the server's
// own message nothing was refused, so the call counts as not reaching it
// and an outbox record waits for the next pass.
const GATEWAY_STATUSES = new Set([502, 503, 504]);

function parseBody(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return NO_BODY;
  }
}

function apiRequest(method: string, body: object, authorization?: string | null): HttpRequest {
  const headers: Array<[string, string]> = [["Content-Type", "application/json"]];
  if (authorization) headers.push(["Authorization", authorization]);
  return {
    url: `${apiBaseUrl}/api/method/${method}`,
    method: "POST",
    headers,
    body: JSON.stringify(body),
    connectTimeout: CONNECT_TIMEOUT_MS,
  };
}

export function isRefusal(response: HttpResponse): boolean {
  return response.status < 200 || response.status > 299;
}

/** What an answer outside 200-299 fails with (see `callApi`). */
export function refusalError(response: HttpResponse): Error {
  const parsed = parseBody(response.body);
  const message = parsed === NO_BODY ? null : extractServerMessage(parsed);
  if (message === null && GATEWAY_STATUSES.has(response.status)) {
    return new Error(`The server could not be reached (${response.status}).`);
  }
  return new ApiError(message ?? `Something went wrong (${response.status}).`, response.status);
}

/**
 * Whether the server answers at all: one plain request to its address, with
 * the connect time-out of every call. Any answer counts, a refusal or a "not
 * found" too, except a gateway's (502, 503, 504) for a server behind it that
 * is down. Asks nothing of the business and needs no credentials, so the
 * till can learn where it stands before anyone signs in.
 */
export async function serverAnswers(): Promise<boolean> {
  try {
    const response = await httpFetch({ url: `${apiBaseUrl}/`, method: "GET", connectTimeout: CONNECT_TIMEOUT_MS });
    return !GATEWAY_STATUSES.has(response.status);
  } catch {
    return false;
  }
}

/**
 * The `message` member of an answer within 200-299, as `callApi` answers it.
 * Reads no document, so a worker may run it on a long answer.
 */
export function acceptedAnswer<T>(method: string, response: HttpResponse): T | undefined {
  const parsed = parseBody(response.body);
  if (parsed === NO_BODY) {
    throw new Error(`The server's answer to ${method} is not JSON (status ${response.status}).`);
  }
  if (typeof parsed !== "object" || parsed === null) return undefined;
  return (parsed as { message?: T }).message;
}

/**
 * The named text member of a 2xx answer. A server that answers without it
 * has not told us what it stored or issued, so this throws, as for an
 * answer that is not JSON: the caller treats it as no usable answer.
 */
export function requireAnswerText(answer: unknown, member: string): string {
  const value = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>)[member] : undefined;
  if (typeof value !== "string" || value === "") {
    throw new Error(`The server's answer has no ${member}.`);
  }
  return value;
}

/**
 * Calls a server method once and answers the body's `message` member.
 * Members whose value is undefined are left out of the body; null is sent.
 * Rejects with ApiError when the server answered outside 200-299; with the
 * HTTP service's own error text when no answer came; with a plain Error
 * when a 2xx answer is not JSON or a gateway status (502, 503, 504) came
 * without a server message.
 */
export async function callApi<T = unknown>(
  method: string,
  body: object,
  authorization?: string | null,
): Promise<T | undefined> {
  const response = await httpFetch(apiRequest(method, body, authorization));
  if (isRefusal(response)) throw refusalError(response);
  return acceptedAnswer<T>(method, response);
}

/**
 * `callApi` up to the shell's reply, left unread: `readReply` gives the
 * HttpResponse, then `isRefusal`, `refusalError` and `acceptedAnswer` read it
 * as `callApi` does. For a long answer read off the page's thread.
 */
export function callApiUnread(
  method: string,
  body: object,
  authorization: string | null | undefined,
  sink: ReplySink,
): Promise<void> {
  return httpFetchUnread(apiRequest(method, body, authorization), sink);
}
