// Test tooling: a stand-in for the shell at the transport level, answering
// the updater, process, app and HTTP commands the upkeep code sends, and
// recording each call in order.
import { setTransport } from "@/shell/invoke";

type Answer = unknown | ((args: Record<string, unknown>) => unknown);

export interface FakeShell {
  /** Commands in call order; server reports appear as "report: {status}". */
  calls: string[];
  /** The update statuses reported, in order. */
  reports(): string[];
  /** Sets what a command answers: a value, a function of the args, or a rejection via `fails`. */
  answer(command: string, value: Answer): void;
  /** Makes a command reject with `error` (a string, as the shell sends). */
  fails(command: string, error: string): void;
  /** Holds a command's answer until the returned function is called. */
  hold(command: string): () => void;
  stop(): void;
}

const REPORT_METHOD = "device.report_update_status";

export function startFakeShell(): FakeShell {
  const calls: string[] = [];
  const answers = new Map<string, Answer>([
    ["plugin:app|version", "0.1.18"],
    ["plugin:updater|check", null],
    ["plugin:updater|install", null],
    ["plugin:process|restart", null],
  ]);
  const failures = new Map<string, string>();
  const holds = new Map<string, Promise<void>>();

  setTransport(async (message) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    if (cmd === "plugin:http|fetch") {
      const url = String(args.url);
      const body = JSON.parse(String(args.body)) as Record<string, unknown>;
      calls.push(url.endsWith(REPORT_METHOD) ? `report: ${String(body.status)}` : url);
      return JSON.stringify({ ok: { status: 200, statusText: "OK", url, headers: [], body: '{"message":null}' } });
    }
    calls.push(cmd);
    await holds.get(cmd);
    const failure = failures.get(cmd);
    if (failure !== undefined) return JSON.stringify({ error: failure });
    if (!answers.has(cmd)) return JSON.stringify({ error: `Command ${cmd} not found` });
    const answer = answers.get(cmd);
    return JSON.stringify({ ok: typeof answer === "function" ? answer(args) : answer });
  });

  return {
    calls,
    reports: () => calls.filter((call) => call.startsWith("report: ")).map((call) => call.slice(8)),
    answer(command, value) {
      failures.delete(command);
      answers.set(command, value);
    },
    fails(command, error) {
      failures.set(command, error);
    },
    hold(command) {
      let release = () => {};
      holds.set(
        command,
        new Promise<void>((done) => {
          release = () => {
            holds.delete(command);
            done();
          };
        }),
      );
      return () => release();
    },
    stop() {
      setTransport(null);
    },
  };
}

/** The shell's check answer for a newer release. */
export function offered(version: string, id = 1) {
  return { id, available: true, version, currentVersion: "0.1.18", notes: null, date: null };
}

/** The shell's download answer. */
export function downloaded(version: string, downloadId = 7) {
  return { downloadId, version, size: 1024 };
}
