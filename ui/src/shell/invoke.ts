// The page's one way into the shell: a named command with one argument
// object, answered by a JSON value or refused with a plain error text.
import { LARGE_TEXT, nextTask } from "./tasks";

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

interface ReplyEnvelope {
  ok?: unknown;
  error?: string;
}

interface ShellChannel {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { qpos?: ShellChannel } };
  }
}

/** Delivers one call to the shell and answers its reply envelope as JSON text (or a list of its parts). */
export type Transport = (message: string) => Promise<unknown>;

function webViewTransport(message: string): Promise<unknown> {
  const handler: ShellChannel | undefined = window.webkit?.messageHandlers?.qpos;
  if (!handler) return Promise.reject("The till's shell is not available.");
  return handler.postMessage(message);
}

let transport: Transport = webViewTransport;

/** Replaces the web view's channel, for tests that talk to the shell directly. */
export function setTransport(replacement: Transport | null): void {
  transport = replacement ?? webViewTransport;
}

/** The reply envelope's text: the shell sends a long one as a list of its parts. */
function replyText(raw: unknown): string {
  return Array.isArray(raw) ? raw.join("") : String(raw);
}

/**
 * Calls a shell command. Resolves with the command's reply; rejects with the
 * shell's error text itself (a string, not an Error).
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const raw = replyText(await transport(JSON.stringify({ cmd: command, args })));
  const reply = JSON.parse(raw) as ReplyEnvelope;
  // A large answer (a catalogue) took a while to read: let the page draw
  // before the caller goes on reading it.
  if (raw.length >= LARGE_TEXT) await nextTask();
  if (typeof reply.error === "string") throw reply.error;
  return reply.ok as T;
}
