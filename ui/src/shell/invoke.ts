// The page's one way into the shell: a named command with one argument
// object, answered by a JSON value or refused with a plain error text.

export type JsonValue =
  | null
  | boolean
  | number
  | string
  | JsonValue[]
  | { [key: string]: JsonValue };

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

function channel(): ShellChannel {
  const handler = window.webkit?.messageHandlers?.qpos;
  if (!handler) throw "The till's shell is not available.";
  return handler;
}

/**
 * Calls a shell command. Resolves with the command's reply; rejects with the
 * shell's error text itself (a string, not an Error).
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const raw = await channel().postMessage(JSON.stringify({ cmd: command, args }));
  const reply = JSON.parse(String(raw)) as ReplyEnvelope;
  if (typeof reply.error === "string") throw reply.error;
  return reply.ok as T;
}
