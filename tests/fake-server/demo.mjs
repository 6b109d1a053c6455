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
// server's port and state), "receipts.txt" (what the till prints) and the
// till's own app-data folder, whose printer is set to that file the first time.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { constants } from "node:os";
import { isAbsolute, join, relative, resolve } from "node:path";
import { pathToFileURL } from "node:url";

export const STATE_FILE = "demo-server.json";
export const RECEIPTS_FILE = "receipts.txt";
const APP_FOLDER = "com.quorvanta.pos";
const PRINTER_SETTINGS = "printer_settings.json";
// The till's rule for a PIN, as its screens tell it.
const PIN_RULE = "4 to 6 digits";
const repoRoot = resolve(import.meta.dirname, "..", "..");

/** A folder as the user would type it from the current directory. */
function shown(path) {
  const near = relative(process.cwd(), path);
  return near !== "" && !near.startsWith("..") && !isAbsolute(near) ? near : path;
}

/** Whether the till in the demo folder holds server credentials already. */
export function tillActivated(folder) {
  return existsSync(join(folder, APP_FOLDER, "device-vault.vault"));
}

/**
 * Sets the demo till's printer to the receipts file of the demo folder, unless
 * it has printer settings already (its own choice since). Answers the path the
 * receipts go to, or null when the till prints elsewhere or that can't be read.
 */
export function setUpDemoPrinter(folder) {
  const file = join(folder, APP_FOLDER, PRINTER_SETTINGS);
  if (!existsSync(file)) {
    const settings = {
      connection: { kind: "file", path: join(folder, RECEIPTS_FILE) },
      width: 48,
      openDrawerOnSale: false,
    };
    try {
      mkdirSync(join(folder, APP_FOLDER), { recursive: true, mode: 0o700 });
      // As the till writes it: two-space indent, no line break at the end.
      writeFileSync(file, JSON.stringify(settings, null, 2));
    } catch {
      return null;
    }
  }
  try {
    const { connection } = JSON.parse(readFileSync(file, "utf8"));
    return connection?.kind === "file" && typeof connection.path === "string" ? connection.path : null;
  } catch {
    return null;
  }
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

/** Where the receipts go, in the words of the printed steps. */
function receiptsLine(receipts) {
  if (receipts === null) return 'Receipts print on the printer set under the till\'s "Printer" button.';
  return (
    `Receipts are written to ${shown(receipts)} as the raw bytes a receipt printer receives ` +
    `(ESC/POS commands around the text; cat -v shows them); the till's "Printer" button sets another printer.`
  );
}

/** The lines printed before the till opens; `receipts` is the receipts file, or null. */
export async function bannerLines({ folder, started, receipts = null }) {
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
  const printed = receipts === null ? "" : ` The receipt is written to ${shown(receipts)}.`;
  if (tillActivated(folder)) {
    lines.push("This demo till is activated already: choose your name and enter your PIN.");
    lines.push(`More staff: ${add}.`);
  } else {
    lines.push("1. Activate: paste this activation code into the till window and press Activate:");
    lines.push(`   ${started.activationCode}`);
    lines.push(`2. ${add}, then choose a PIN of ${PIN_RULE}.`);
    lines.push("3. Open the till with a cash float.");
    lines.push(
      `4. Scan ${codes.barcode} (type it and press Enter), or pick items; Complete sale, ` +
        `Continue to payment, Exact amount, Confirm sale.${printed}`,
    );
  }
  lines.push(receiptsLine(receipts));
  lines.push(`Also in the demo shop: quotation ${codes.quotation}, and sale ${codes.returnableSale} to return.`);
  lines.push(`Closing the window, or Ctrl+C here, stops the demo server too; delete ${shown(folder)}/ to start over.`);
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
  const receipts = setUpDemoPrinter(folder);
  for (const line of await bannerLines({ folder, started, receipts })) console.log(line);

  // Stopping the demo is no failure: once interrupted, the launcher ends with 0.
  let interrupted = false;
  let child = null;
  const stop = (signal) => {
    interrupted = true;
    child?.kill(signal);
  };
  const releaseTerminal = takeCtrlC(() => stop("SIGINT"));
  child = spawn(program, programArgs, {
    env: { ...process.env, XDG_CONFIG_HOME: folder },
    stdio: "inherit",
  });
  // A signal (Ctrl+C where the terminal's keys are not ours, a closing
  // terminal) is handed on; the server stops once the program has ended.
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
    process.on(signal, () => stop(signal));
  }
  const [code, signal] = await new Promise((done) => {
    child.once("error", (error) => {
      console.error(`${program} could not start: ${error.message}`);
      done([127, null]);
    });
    child.once("exit", (exitCode, exitSignal) => done([exitCode, exitSignal]));
  });
  releaseTerminal();
  await started.server?.stop();
  if (interrupted) process.exit(0);
  // As a shell reports a program ended by a signal.
  process.exit(code ?? 128 + (constants.signals[signal] ?? 0));
}

/**
 * Reads Ctrl+C as a key while the program runs, where the launcher has a
 * terminal. Left to the terminal, Ctrl+C would also reach `make`, which then
 * reports the run as failed ("Error 130") however the demo ended; read as a
 * key, it reaches only the launcher, which ends the program. Answers the
 * function that gives the terminal back as it was.
 */
function takeCtrlC(onCtrlC) {
  const input = process.stdin;
  if (!input.isTTY) return () => {};
  const CTRL_C = 0x03;
  input.setRawMode(true);
  input.on("data", (bytes) => {
    if (bytes.includes(CTRL_C)) onCtrlC();
  });
  return () => {
    input.setRawMode(false);
    input.destroy();
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  await main(process.argv.slice(2));
}
