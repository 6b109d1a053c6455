// Runs a program (the till, for `make run`) beside the demo business server:
// the test double with the demo shop on 127.0.0.1, its state kept in a file of
// the demo folder so that a second run finds the till still activated, and the
// program given the demo folder as its XDG_CONFIG_HOME so that a real till's
// data is never touched. Prints what a newcomer needs before the program
// starts; when the program ends, so does the server. A server that cannot
// start is reported and the program runs anyway.
//
//   node tests/fake-server/demo.mjs [--folder DIR] -- PROGRAM [ARGS...]
//
// The folder (default .demo in the checkout) holds "demo-server.json" (the
// server's port and state) and the till's own app-data folder.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { constants } from "node:os";
import { isAbsolute, join, relative, resolve } from "node:path";
import { pathToFileURL } from "node:url";

export const STATE_FILE = "demo-server.json";
const repoRoot = resolve(import.meta.dirname, "..", "..");

/** A folder as the user would type it from the current directory. */
function shown(path) {
  const near = relative(process.cwd(), path);
  return near !== "" && !near.startsWith("..") && !isAbsolute(near) ? near : path;
}

/** Whether the till in the demo folder holds server credentials already. */
export function tillActivated(folder) {
  return existsSync(join(folder, "com.quorvanta.pos", "device-vault.vault"));
}

/** The saved port and state, null when there is none, or {problem} when unreadable. */
function readSaved(file) {
  let text;
  try {
    text = readFileSync(file, "utf8");
  } catch (error) {
    if (error.code === "ENOENT") return null;
    return { problem: error.message };
  }
  try {
    const saved = JSON.parse(text);
    const portOk = Number.isInteger(saved?.port) && saved.port > 0 && saved.port < 65536;
    if (!portOk || typeof saved.state !== "object" || saved.state === null)
      return { problem: "not a saved demo server" };
    return saved;
  } catch (error) {
    return { problem: error.message };
  }
}

/** Writes the file whole under a temporary name first, so a crash never leaves half of it. */
function saveState(file, port, state) {
  const partial = `${file}.partial`;
  writeFileSync(partial, JSON.stringify({ port, state }, null, 2) + "\n", { mode: 0o600 });
  renameSync(partial, file);
}

/**
 * Starts the demo server for the demo folder. Answers {server, activationCode,
 * notes} or {problem, notes}: `notes` are lines worth telling the user.
 */
export async function startDemoServer(folder) {
  const notes = [];
  const file = join(folder, STATE_FILE);
  let startFakeServer, activationCodeFor, createDemoShop, demoPicture, DEMO_ACTIVATION;
  try {
    mkdirSync(folder, { recursive: true, mode: 0o700 });
    ({ startFakeServer, activationCodeFor } = await import("./server.mjs"));
    ({ createDemoShop, demoPicture, DEMO_ACTIVATION } = await import("./demo-shop.mjs"));
  } catch (error) {
    return { problem: error.message, notes };
  }

  let saved = readSaved(file);
  if (saved?.problem) {
    const kept = `${file}.unreadable`;
    try {
      renameSync(file, kept);
    } catch {
      // left where it is; the next save replaces it
    }
    notes.push(`The demo server's saved state could not be read (${saved.problem}); kept as ${shown(kept)}.`);
    notes.push("The demo shop starts afresh.");
    saved = null;
  }

  if (saved === null && tillActivated(folder)) {
    notes.push(
      `The demo till is activated but the server's state is gone, so the till cannot reach it: delete ${shown(folder)}/ to start over.`,
    );
  }

  let saveFailed = false;
  let port = 0;
  const keep = (state) => {
    try {
      saveState(file, port, state);
    } catch (error) {
      if (!saveFailed) console.error(`demo server: its state could not be saved: ${error.message}`);
      saveFailed = true;
    }
  };
  const options = { createState: createDemoShop, state: saved?.state, onChange: keep, file: demoPicture };

  // The till keeps the server address it was activated with, so an activated
  // till needs its old port; a till still to be activated can take any.
  let server;
  try {
    server = await startFakeServer({ ...options, port: saved?.port ?? 0 });
  } catch (error) {
    if (error.code !== "EADDRINUSE") return { problem: error.message, notes };
    if (tillActivated(folder)) {
      return {
        problem:
          `port ${saved.port}, which the demo till was activated with, is in use by another program. ` +
          "End that program and run make run again",
        notes,
      };
    }
    try {
      server = await startFakeServer({ ...options, port: 0 });
    } catch (again) {
      return { problem: again.message, notes };
    }
  }
  port = server.port;
  keep(server.state);
  return { server, activationCode: activationCodeFor(server.url, DEMO_ACTIVATION), notes };
}

/** The lines printed before the till opens. */
export async function bannerLines({ folder, started }) {
  const { DEMO_CODES: codes } = await import("./demo-shop.mjs").catch(() => ({ DEMO_CODES: null }));
  const lines = [...started.notes];
  if (!started.server) {
    lines.push(`The demo business server could not start: ${started.problem}.`);
    lines.push(
      tillActivated(folder)
        ? "The till opens anyway: it sells offline and sends its sales once the demo server runs again."
        : "The till opens anyway, but it cannot be activated without a server.",
    );
    return lines;
  }
  const add =
    `"+ Add cashier" with setup code ${codes.cashier.setupCode} (cashier ${codes.cashier.name}) ` +
    `or ${codes.manager.setupCode} (manager ${codes.manager.name})`;
  lines.push(`Demo business server on ${started.server.url}; it and the till keep their data in ${shown(folder)}/.`);
  if (tillActivated(folder)) {
    lines.push("This demo till is activated already: choose your name and enter your PIN.");
    lines.push(`More staff: ${add}.`);
  } else {
    lines.push("1. Activate: paste this activation code into the till window and press Activate:");
    lines.push(`   ${started.activationCode}`);
    lines.push(`2. ${add}, then choose a PIN of 4 digits.`);
    lines.push(`3. Open the till with a cash float; scan ${codes.barcode} or pick items; Complete sale.`);
  }
  lines.push(
    `Receipts: Printer > "Save to file (testing)" > ${join(folder, "receipts.txt")}. ` +
      `Also there: quotation ${codes.quotation}, sale ${codes.returnableSale} to return.`,
  );
  lines.push(`Closing the window stops the demo server too; delete ${shown(folder)}/ to start over.`);
  return lines;
}

function usage() {
  console.error("usage: node tests/fake-server/demo.mjs [--folder DIR] -- PROGRAM [ARGS...]");
  process.exit(2);
}

async function main(argv) {
  const split = argv.indexOf("--");
  if (split < 0 || split === argv.length - 1) usage();
  const own = argv.slice(0, split);
  const [program, ...programArgs] = argv.slice(split + 1);
  let folder = join(repoRoot, ".demo");
  if (own[0] === "--folder" && own.length === 2) folder = resolve(own[1]);
  else if (own.length > 0) usage();

  const started = await startDemoServer(folder);
  for (const line of await bannerLines({ folder, started })) console.log(line);

  const child = spawn(program, programArgs, {
    env: { ...process.env, XDG_CONFIG_HOME: folder },
    stdio: "inherit",
  });
  // Ctrl+C in the terminal reaches the program too; the server stops once the
  // program has ended.
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => child.kill(signal));
  }
  const [code, signal] = await new Promise((done) => {
    child.once("error", (error) => {
      console.error(`${program} could not start: ${error.message}`);
      done([127, null]);
    });
    child.once("exit", (exitCode, exitSignal) => done([exitCode, exitSignal]));
  });
  await started.server?.stop();
  // As a shell reports a program ended by a signal.
  process.exit(code ?? 128 + (constants.signals[signal] ?? 0));
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  await main(process.argv.slice(2));
}
