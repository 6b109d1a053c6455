// Test tooling: runs the real shell binary with --stdio-bridge and routes
// the page's invoke() to it, so page tests reach the real SQL, vault and
// cashier services instead of imitations.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { setTransport } from "../invoke";

const repoRoot = resolve(import.meta.dirname, "..", "..", "..", "..");
export const shellBinary = process.env.QPOS_BINARY ?? join(repoRoot, "build", "quorvanta-pos");
/** The version the build gives the shell, as written in VERSION. */
export const shellVersion = readFileSync(join(repoRoot, "VERSION"), "utf8").trim();

/**
 * Whether the shell binary is there, for tests that drive it to skip
 * themselves without it. Where a run must not skip them (`make test` sets
 * QPOS_REQUIRE_SHELL=1) a missing binary fails them instead.
 */
export function shellBinaryBuilt(
  binary: string = shellBinary,
  required: boolean = process.env.QPOS_REQUIRE_SHELL === "1",
): boolean {
  if (existsSync(binary)) return true;
  if (required) throw new Error(`The shell binary ${binary} is missing: build it first (make build).`);
  return false;
}

interface Pending {
  resolve: (reply: string) => void;
}

export interface StdioShell {
  /** The temporary XDG_CONFIG_HOME the shell stores into. */
  configHome: string;
  /** The application-data folder inside it. */
  appDataDir: string;
  /** Ends the shell process, unhooks invoke(), removes the folder. */
  stop(): Promise<void>;
}

/**
 * Starts a shell with a fresh application-data folder and hooks invoke() to it.
 * `args` and `env` add to its command line and environment (for example
 * "--automation" with QPOS_TEST_CA_FILE, to trust a test server's CA).
 */
export function startStdioShell(
  options: {
    configHome?: string;
    args?: string[];
    env?: Record<string, string>;
    /** A command the shell is started through, its command line appended (a namespace for a small disk). */
    launcher?: string[];
  } = {},
): StdioShell {
  const configHome = options.configHome ?? mkdtempSync(join(tmpdir(), "qpos-page-"));
  const [program, ...programArgs] = [
    ...(options.launcher ?? []),
    shellBinary,
    "--stdio-bridge",
    ...(options.args ?? []),
  ];
  const child: ChildProcessWithoutNullStreams = spawn(program ?? shellBinary, programArgs, {
    env: { ...process.env, ...options.env, XDG_CONFIG_HOME: configHome },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const pending = new Map<number, Pending>();
  let nextId = 1;
  createInterface({ input: child.stdout }).on("line", (line) => {
    const reply = JSON.parse(line) as { id: number; ok?: unknown; error?: string };
    const waiting = pending.get(reply.id);
    if (!waiting) return;
    pending.delete(reply.id);
    waiting.resolve(JSON.stringify("error" in reply ? { error: reply.error } : { ok: reply.ok }));
  });
  child.stderr.on("data", (chunk: Buffer) => process.stderr.write(chunk));

  setTransport((message) => {
    const request = JSON.parse(message) as { cmd: string; args: unknown };
    const id = nextId++;
    return new Promise<string>((done) => {
      pending.set(id, { resolve: done });
      child.stdin.write(JSON.stringify({ id, cmd: request.cmd, args: request.args }) + "\n");
    });
  });

  return {
    configHome,
    appDataDir: join(configHome, "com.quorvanta.pos"),
    async stop() {
      setTransport(null);
      child.stdin.end();
      await new Promise<void>((done) => {
        if (child.exitCode !== null) done();
        else child.once("exit", () => done());
      });
      if (!options.configHome) rmSync(configHome, { recursive: true, force: true });
    },
  };
}
