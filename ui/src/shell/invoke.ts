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
    webkit?: { messageHandlers?: { qpos?: ShellChannel; qpos_reply?: ShellChannel; qpos_part?: ShellChannel } };
  }
}

/** Takes a reply envelope's text part by part, as the parts come. */
export type ReplySink = (part: string) => void;

/**
 * Delivers one call to the shell and answers its reply envelope as JSON
 * text (or a list of its parts). Given a sink, a long reply's parts go there
 * as they come, and the list answered is empty.
 */
export type Transport = (message: string, sink?: ReplySink) => Promise<unknown>;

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
async function takeHeldReply(channel: ShellChannel | undefined, held: HeldReply, sink?: ReplySink): Promise<string[]> {
  if (!channel) throw "The till's shell is not available.";
  const parts: string[] = [];
  const take = sink ?? ((part: string) => parts.push(part));
  for (let part = 0; part < held.parts; part += 1) take(String(await channel.postMessage(held.reply)));
  return parts;
}

/**
 * Messages at least this long go to the shell in parts of at most
 * MESSAGE_PART characters: the shell's UI thread turns a 256 KiB part into
 * its text in one to two milliseconds, and draws between parts.
 */
export const MESSAGE_IN_PARTS = 256 * 1024;
export const MESSAGE_PART = 256 * 1024;

/** A call's message posted whole: its reply still to come. */
interface Posted {
  reply: Promise<unknown>;
}

// One part a message, each after the shell took the one before: the shell
// turns one message of megabytes into text in one go on its UI thread,
// which then draws nothing for tens of milliseconds. The call itself then
// goes as the number of its parts. A part the shell refuses answers the call.
async function postInParts(call: ShellChannel, parts: ShellChannel, message: string): Promise<Posted> {
  let count = 0;
  for (let from = 0; from < message.length; count += 1) {
    let to = Math.min(message.length, from + MESSAGE_PART);
    // Never between the two halves of a letter beyond the basic plane.
    const last = message.charCodeAt(to - 1);
    if (to < message.length && last >= 0xd800 && last <= 0xdbff) to -= 1;
    const refusal = await parts.postMessage(message.slice(from, to));
    if (refusal !== null) return { reply: Promise.resolve(refusal) };
    from = to;
  }
  return { reply: call.postMessage(count) };
}

// Set while a long message goes out part by part: calls sent meanwhile wait
// behind it, as the shell runs calls in the order the page sent them.
let outgoing: Promise<void> | null = null;

function postCall(call: ShellChannel, parts: ShellChannel | undefined, message: string): Promise<unknown> {
  const long = parts !== undefined && message.length >= MESSAGE_IN_PARTS;
  if (!long && outgoing === null) return call.postMessage(message);
  const posted = (outgoing ?? Promise.resolve()).then((): Posted | Promise<Posted> =>
    long ? postInParts(call, parts, message) : { reply: call.postMessage(message) },
  );
  const settled = posted.then(
    () => undefined,
    () => undefined,
  );
  outgoing = settled;
  void settled.then(() => {
    if (outgoing === settled) outgoing = null;
  });
  return posted.then((sent) => sent.reply);
}

// Not an async function: the engine keeps an async function's arguments
// alive until it settles, and with them a catalogue's batch of megabytes
// for as long as the shell works on it.
function webViewTransport(message: string, sink?: ReplySink): Promise<unknown> {
  const handlers = window.webkit?.messageHandlers;
  if (!handlers?.qpos) return Promise.reject("The till's shell is not available.");
  const replyParts = handlers.qpos_reply;
  return postCall(handlers.qpos, handlers.qpos_part, message).then((raw) =>
    isHeldReply(raw) ? takeHeldReply(replyParts, raw, sink) : raw,
  );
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

// The reply's value; its text is let go once parsed. A large answer (a
// catalogue's) took a while to read: the page may draw before the caller
// goes on reading it.
function replyValue<T>(raw: unknown): T | Promise<T> {
  const text = replyText(raw);
  const reply = parseEnvelope(text);
  if (text.length < LARGE_TEXT) return envelopeValue<T>(reply);
  return nextTask().then(() => envelopeValue<T>(reply));
}

/**
 * Sends a call already written as its message (see `callMessage`): the same
 * wire form, not written twice. Neither the message nor the reply's text is
 * kept while the other side works (hence no async function: see
 * `webViewTransport`).
 */
export function invokeMessage<T = unknown>(message: string): Promise<T> {
  return transport(message).then(replyValue<T>);
}

// An accepted reply's envelope as the window's shell writes it begins so; a
// refusal's never does.
const ACCEPTED_HEAD = '{"ok":';

/**
 * Sends a call already written as its message and resolves once the shell
 * has done it, without reading what an accepted reply holds: a catalogue's
 * batch answers an outcome for each of its tens of thousands of statements,
 * which nobody reads, and parsing them would hold the page's thread while a
 * cashier scans. A refusal rejects with the shell's text, as `invoke` does.
 */
export function invokeMessageDone(message: string): Promise<void> {
  let accepted: boolean | null = null;
  const refusal: string[] = [];
  const take: ReplySink = (part) => {
    accepted ??= part.startsWith(ACCEPTED_HEAD);
    if (!accepted) refusal.push(part);
  };
  return transport(message, take).then((raw) => {
    takeRest(raw, take);
    if (!accepted) readReply(refusal);
  });
}

/**
 * Calls a shell command. Resolves with the command's reply; rejects with the
 * shell's error text itself (a string, not an Error).
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return invokeMessage<T>(callMessage(command, args));
}

/**
 * Calls a shell command and hands its reply unread to `sink`, for
 * `readReply` elsewhere (a worker): a long one part by part as the parts
 * come, so the page does not hold the whole text at once.
 */
export async function invokeUnread(command: string, args: Record<string, unknown>, sink: ReplySink): Promise<void> {
  takeRest(await transport(callMessage(command, args), sink), sink);
}

// What a transport answered besides the parts it handed a sink: a short reply
// comes whole, as does any reply of a transport that does not take a sink.
function takeRest(raw: unknown, sink: ReplySink): void {
  if (Array.isArray(raw)) for (const part of raw as unknown[]) sink(String(part));
  else sink(String(raw));
}
