// The page's one way into the shell: a named command with one argument
// object, answered by a JSON value or refused with a plain error text.
import { LARGE_TEXT, nextTask } from "./tasks";

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

interface ReplyEnvelope {
  ok?: unknown;
  error?: string;
}

interface ShellChannel {
  postMessage(message: string | number): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { qpos?: ShellChannel; qpos_reply?: ShellChannel } };
  }
}

/** Delivers one call to the shell and answers its reply envelope as JSON text (or a list of its parts). */
export type Transport = (message: string) => Promise<unknown>;

/** A long reply the shell holds for the page to take, part by part. */
interface HeldReply {
  reply: number;
  parts: number;
}

function isHeldReply(raw: unknown): raw is HeldReply {
  return typeof raw === "object" && raw !== null && !Array.isArray(raw) && "reply" in raw && "parts" in raw;
}

// One short string a message: neither side is held up long by one message
// of megabytes, and the window draws between them.
async function takeHeldReply(channel: ShellChannel | undefined, held: HeldReply): Promise<string[]> {
  if (!channel) throw "The till's shell is not available.";
  const parts: string[] = [];
  for (let part = 0; part < held.parts; part += 1) parts.push(String(await channel.postMessage(held.reply)));
  return parts;
}

async function webViewTransport(message: string): Promise<unknown> {
  const handlers = window.webkit?.messageHandlers;
  if (!handlers?.qpos) throw "The till's shell is not available.";
  const raw = await handlers.qpos.postMessage(message);
  return isHeldReply(raw) ? takeHeldReply(handlers.qpos_reply, raw) : raw;
}

let transport: Transport = webViewTransport;

/** Replaces the web view's channel, for tests that talk to the shell directly. */
export function setTransport(replacement: Transport | null): void {
  transport = replacement ?? webViewTransport;
}

/** A reply envelope as the shell sent it: its JSON text, or a long one's parts. */
export type RawReply = string | readonly string[];

/** The reply envelope's text: the shell sends a long one as a list of its parts. */
function replyText(raw: unknown): string {
  return Array.isArray(raw) ? raw.join("") : String(raw);
}

/** A call's message as the shell reads it; a prepared one travels as it is. */
export function callMessage(command: string, args: Record<string, unknown> = {}): string {
  return JSON.stringify({ cmd: command, args });
}

function parseEnvelope(text: string): ReplyEnvelope {
  return JSON.parse(text) as ReplyEnvelope;
}

function envelopeValue<T>(reply: ReplyEnvelope): T {
  if (typeof reply.error === "string") throw reply.error;
  return reply.ok as T;
}

/**
 * A reply envelope's value; throws the shell's error text itself (a string,
 * not an Error). Pure, so a worker can read a long reply off the page's thread.
 */
export function readReply<T = unknown>(raw: RawReply): T {
  return envelopeValue<T>(parseEnvelope(replyText(raw)));
}

/** Sends a call already written as its message (see `callMessage`): the same wire form, not written twice. */
export async function invokeMessage<T = unknown>(message: string): Promise<T> {
  const text = replyText(await transport(message));
  const reply = parseEnvelope(text);
  // A large answer (a catalogue) took a while to read: let the page draw
  // before the caller goes on reading it.
  if (text.length >= LARGE_TEXT) await nextTask();
  return envelopeValue<T>(reply);
}

/**
 * Calls a shell command. Resolves with the command's reply; rejects with the
 * shell's error text itself (a string, not an Error).
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeMessage<T>(callMessage(command, args));
}

/** Calls a shell command and answers its reply unread, for `readReply` elsewhere (a worker). */
export async function invokeUnread(command: string, args: Record<string, unknown> = {}): Promise<RawReply> {
  const raw = await transport(callMessage(command, args));
  return Array.isArray(raw) ? (raw as string[]) : String(raw);
}
