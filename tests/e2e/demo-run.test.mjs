// Trying the till as a newcomer does after `make run`: the demo launcher
// starts the demo business server and the till (here under WebDriver) in a
// demo folder and prints the activation and setup codes; following the
// printed steps in their order activates the till, adds a cashier, opens the
// till and makes a first sale, whose receipt lands in the printed receipts
// file. A second run finds the till activated and the server's state kept; a
// server that cannot start is reported and the till is started anyway; Ctrl+C
// ends a `make run` quietly.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, describe, it } from "node:test";
import { By, until } from "selenium-webdriver";
import { createDemoShop, DEMO_ACTIVATION, DEMO_CODES, demoPicture, ean13 } from "../fake-server/demo-shop.mjs";
import {
  activateTill,
  addCashier,
  click,
  driverArgs,
  endProcessGroup,
  enterText,
  fieldLabelled,
  freePort,
  openTillSession,
  replaceText,
  repoRoot,
  screenshot,
  screenshotOnFailure,
  typeInto,
  WAIT_MS,
  waitForText,
  within,
} from "./harness.mjs";
import { SEARCH_FIELD } from "./selling.mjs";

const LAUNCHER = join(repoRoot, "tests/fake-server/demo.mjs");
const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-demo-run";
const PIN = "2468";
// The banner's last line: the program starts right after it.
const BANNER_END = /^Closing the window|^The till opens anyway/;

/**
 * Runs the launcher as `make run` does, on `folder`, with `program` in the
 * till's place. `banner` resolves with the printed lines once they are all out;
 * `output` holds every line so far, the program's own included.
 */
function launch(folder, program, args) {
  const child = spawn(process.execPath, [LAUNCHER, "--folder", folder, "--", program, ...args], {
    stdio: ["ignore", "pipe", "inherit"],
    detached: true,
  });
  const output = [];
  const exited = new Promise((done) => child.once("exit", (code) => done(code)));
  const banner = new Promise((done, failed) => {
    exited.then((code) => failed(new Error(`the launcher ended (${code}) before its banner: ${output.join("\n")}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      output.push(line);
      if (BANNER_END.test(line)) done([...output]);
    });
  });
  return { child, output, exited, banner: within(banner, "the launcher printed no banner") };
}

/** Runs the launcher with a stand-in program that prints its app-data folder; answers the output and exit code. */
async function launchStandIn(folder) {
  const standIn = ["-e", 'console.log("till started in " + process.env.XDG_CONFIG_HOME)'];
  const run = launch(folder, process.execPath, standIn);
  const code = await within(run.exited, "the launcher did not end with its program");
  return { lines: run.output, code };
}

/** What a newcomer reads off the banner. */
function readBanner(lines) {
  const at = lines.findIndex((line) => line.includes("paste this activation code"));
  const cashier = lines.join("\n").match(/setup code (\S+) \(cashier ([^)]+)\)/);
  const server = lines.join("\n").match(/Demo business server on (http:\/\/127\.0\.0\.1:\d+)/);
  const receipts = lines.join("\n").match(/Receipts are written to (\S+) as the raw bytes a receipt printer receives/);
  return {
    activationCode: at >= 0 ? lines[at + 1].trim() : null,
    setupCode: cashier?.[1],
    cashierName: cashier?.[2],
    serverUrl: server?.[1],
    receipts: receipts ? resolve(receipts[1]) : null,
    steps: lines.filter((line) => /^\d\. /.test(line)),
  };
}

/** Starts the till under WebDriver through the launcher; `stop()` ends the session, then the launcher. */
async function launchTill(folder) {
  const port = await freePort();
  const run = launch(folder, "WebKitWebDriver", driverArgs(port));
  const ended = () => within(run.exited, "the launcher did not end after its program");
  let driver;
  try {
    await run.banner;
    driver = await openTillSession(port, run.child);
  } catch (error) {
    // A till launched without a session would outlive the launcher.
    endProcessGroup(run.child);
    await ended();
    throw error;
  }
  return {
    driver,
    lines: await run.banner,
    async stop() {
      try {
        await driver.quit();
      } finally {
        // As a closing terminal would: the launcher hands the signal on and
        // ends once its program has, and the server with it.
        run.child.kill("SIGTERM");
        await ended();
      }
    },
  };
}

async function answers(url) {
  try {
    await fetch(`${url}/__control/state`);
    return true;
  } catch {
    return false;
  }
}

const savedState = (folder) => JSON.parse(readFileSync(join(folder, "demo-server.json"), "utf8"));

describe("the demo that make run starts", () => {
  const folder = mkdtempSync(join(tmpdir(), "qpos-demo-"));
  let firstUrl;
  after(() => rmSync(folder, { recursive: true, force: true }));

  it("takes a newcomer from the printed codes to the demo shop's catalogue", async () => {
    const till = await launchTill(folder);
    const { driver } = till;
    const printed = readBanner(till.lines);
    try {
      await screenshotOnFailure(driver, SCREENSHOTS, "demo-failure", async () => {
        assert.ok(printed.activationCode, `no activation code in:\n${till.lines.join("\n")}`);
        assert.ok(printed.setupCode, `no cashier setup code in:\n${till.lines.join("\n")}`);
        assert.equal(printed.receipts, join(folder, "receipts.txt"));
        // The steps in the order a newcomer takes them, the sale last.
        assert.deepEqual(
          printed.steps.map((line) => line.split(" ").slice(0, 2).join(" ")),
          ["1. Activate:", '2. "+', "3. Open", "4. Scan"],
        );
        assert.match(printed.steps[1], /choose a PIN of 4 to 6 digits/);
        assert.match(printed.steps[3], /Complete sale.*Confirm sale/);
        firstUrl = printed.serverUrl;

        await activateTill(driver, printed.activationCode);
        await addCashier(driver, { setupCode: printed.setupCode, displayName: printed.cashierName, pin: PIN });
        await waitForText(driver, "div", "Open the till");
        await replaceText(await fieldLabelled(driver, "Opening cash float"), "1000");
        await click(driver, "button", "Open till");
        await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);

        // The demo shop's catalogue: its own groups and items, and a barcode scan.
        await waitForText(driver, "button", "Beverages (5)");
        for (const code of ["TEA-950G", "SHAMPOO-360ML", "RICE-5KG"]) {
          await driver.wait(
            until.elementLocated(By.css(`[data-testid="catalog-tile"][data-item-code="${code}"]`)),
            WAIT_MS,
            `${code} has no tile`,
          );
        }
        // The pictures come from the demo server; the window shows them.
        const picture = await driver.findElement(By.css('[data-testid="catalog-tile"][data-item-code="TEA-950G"] img'));
        await driver.wait(
          async () =>
            (await driver.executeScript("return arguments[0].complete && arguments[0].naturalWidth", picture)) > 0,
          WAIT_MS,
          "the item's picture did not load",
        );
        await enterText(driver, SEARCH_FIELD, ean13("896400000201"));
        await waitForText(driver, "div", "PKR 110.00 × 1");
        // The search field's own example works in the demo shop.
        await enterText(driver, SEARCH_FIELD, "3*SKU010");
        await waitForText(driver, "div", "PKR 120.00 × 3");
        await screenshot(driver, SCREENSHOTS, "demo-catalogue");

        // The first sale, as step 4 says: its receipt is printed to the file the banner names.
        assert.equal(existsSync(printed.receipts), false);
        for (const step of ["Complete sale", "Continue to payment", "Exact amount", "Confirm sale"]) {
          await click(driver, "button", step);
        }
        await waitForText(driver, "div", "Sale complete");
        const receipt = readFileSync(printed.receipts);
        assert.deepEqual([...receipt.subarray(0, 2)], [0x1b, 0x40], "the receipt does not start as printer bytes do");
        const text = receipt.toString("latin1");
        for (const expected of ["Quorvanta Demo Store", "Kitchen Sponges (3)", "Mineral Water 1.5L"]) {
          assert.ok(text.includes(expected), `the receipt has no "${expected}"`);
        }
      });
    } finally {
      await till.stop();
    }

    // The server went with the till, and kept what happened in the demo folder.
    assert.equal(await answers(firstUrl), false, "the demo server still answers after the till ended");
    const { state } = savedState(folder);
    assert.equal(state.activations.length, 1);
    assert.equal(state.provisions.at(-1).cashier_name, printed.cashierName);
    assert.equal(state.shifts.filter((shift) => shift.status === "Open").length, 1);
  });

  it("runs again with the till still activated and the server's state kept", async () => {
    const till = await launchTill(folder);
    const { driver } = till;
    try {
      await screenshotOnFailure(driver, SCREENSHOTS, "demo-second-run-failure", async () => {
        const printed = readBanner(till.lines);
        assert.equal(printed.activationCode, null, "a second run asks for activation again");
        assert.equal(printed.serverUrl, firstUrl);
        assert.match(till.lines.join("\n"), /activated already/);

        await click(driver, "button", "Bilal Ahmed");
        await typeInto(driver, 'input[aria-label="PIN"]', [PIN]);
        // The shift opened in the first run is still open, on the till and on the server.
        await waitForText(driver, "button", "Close till");
        await driver.wait(until.elementLocated(By.css(SEARCH_FIELD)), WAIT_MS);
        const state = await (await fetch(`${printed.serverUrl}/__control/state`)).json();
        assert.equal(state.shifts.filter((shift) => shift.status === "Open").length, 1);
      });
    } finally {
      await till.stop();
    }
  });

  it("says why when the activated till's port is taken, and starts the till anyway", async () => {
    const { port } = savedState(folder);
    const holder = createServer();
    await new Promise((done) => holder.listen(port, "127.0.0.1", done));
    try {
      const { lines, code } = await launchStandIn(folder);
      const text = lines.join("\n");
      assert.match(
        text,
        new RegExp(`could not start: port ${port}, which the demo till was activated with, is in use`),
      );
      assert.match(text, /The till opens anyway/);
      assert.match(text, new RegExp(`till started in ${folder}$`, "m"));
      assert.equal(code, 0);
    } finally {
      await new Promise((done) => holder.close(done));
    }
  });
});

describe("the demo launcher's saved state", () => {
  const folders = [];
  after(() => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));
  const freshFolder = () => {
    const folder = mkdtempSync(join(tmpdir(), "qpos-demo-"));
    folders.push(folder);
    return folder;
  };

  it("is kept aside when unreadable, and the shop starts afresh", async () => {
    const folder = freshFolder();
    writeFileSync(join(folder, "demo-server.json"), "{ half a file");
    const { lines, code } = await launchStandIn(folder);
    assert.equal(code, 0);
    assert.match(lines.join("\n"), /saved state could not be read/);
    assert.ok(readBanner(lines).activationCode, "no activation code after a fresh start");
    assert.equal(readFileSync(join(folder, "demo-server.json.unreadable"), "utf8"), "{ half a file");
    const { state } = savedState(folder);
    assert.ok(state.bootstrap.items.some((item) => item.item_code === "TEA-950G"));
  });

  it("when lost while the till stays activated, says the till cannot reach the new server", async () => {
    const folder = freshFolder();
    // The launcher knows an activated till by its vault file.
    mkdirSync(join(folder, "com.quorvanta.pos"));
    writeFileSync(join(folder, "com.quorvanta.pos", "device-vault.vault"), "");
    const { lines, code } = await launchStandIn(folder);
    assert.equal(code, 0);
    assert.match(lines.join("\n"), /the server's state is gone, so the till cannot reach it: delete .* to start over/);
    assert.match(lines.join("\n"), /activated already/);
  });

  it("moves to a free port when its old one is taken and no till was activated", async () => {
    const folder = freshFolder();
    const holder = createServer();
    await new Promise((done) => holder.listen(0, "127.0.0.1", done));
    const taken = holder.address().port;
    try {
      const { createDemoShop } = await import("../fake-server/demo-shop.mjs");
      writeFileSync(join(folder, "demo-server.json"), JSON.stringify({ port: taken, state: createDemoShop() }));
      const { lines, code } = await launchStandIn(folder);
      assert.equal(code, 0);
      const printed = readBanner(lines);
      assert.ok(printed.serverUrl, `no server address in:\n${lines.join("\n")}`);
      assert.notEqual(new URL(printed.serverUrl).port, String(taken));
      const decoded = JSON.parse(Buffer.from(printed.activationCode, "base64").toString("latin1"));
      assert.equal(decoded.u, printed.serverUrl);
      assert.equal(existsSync(join(folder, "com.quorvanta.pos", "device-vault.vault")), false);
    } finally {
      await new Promise((done) => holder.close(done));
    }
  });
});

describe("the demo till's printer", () => {
  const folder = mkdtempSync(join(tmpdir(), "qpos-demo-"));
  after(() => rmSync(folder, { recursive: true, force: true }));
  const settingsFile = join(folder, "com.quorvanta.pos", "printer_settings.json");

  it("is set to the demo folder's receipts file the first time, and a printer chosen since is kept", async () => {
    const first = await launchStandIn(folder);
    assert.deepEqual(JSON.parse(readFileSync(settingsFile, "utf8")), {
      connection: { kind: "file", path: join(folder, "receipts.txt") },
      width: 48,
      openDrawerOnSale: false,
    });
    assert.equal(readBanner(first.lines).receipts, join(folder, "receipts.txt"));

    const chosen = {
      connection: { kind: "network", host: "192.168.1.50", port: 9100 },
      width: 32,
      openDrawerOnSale: true,
    };
    writeFileSync(settingsFile, JSON.stringify(chosen, null, 2));
    const again = await launchStandIn(folder);
    assert.deepEqual(JSON.parse(readFileSync(settingsFile, "utf8")), chosen);
    assert.equal(readBanner(again.lines).receipts, null);
    assert.match(again.lines.join("\n"), /Receipts print on the printer set under the till's "Printer" button/);
  });
});

describe("Ctrl+C on make run", () => {
  const folder = mkdtempSync(join(tmpdir(), "qpos-demo-"));
  after(() => rmSync(folder, { recursive: true, force: true }));

  it("ends the demo quietly with status 0", async () => {
    // make runs the launcher as `make run` does, with a program that runs
    // until it is stopped, inside a terminal (script) whose keyboard is this
    // test: Ctrl+C is typed once the program has started. script ends with
    // make's status.
    writeFileSync(join(folder, "till.mjs"), 'console.log("till started");\nsetInterval(() => {}, 2 ** 30);\n');
    writeFileSync(
      join(folder, "Makefile"),
      `run:\n\tnode ${LAUNCHER} --folder ${join(folder, "demo")} -- node ${join(folder, "till.mjs")}\n`,
    );
    const terminal = spawn("script", ["-qefc", `make -C ${folder} run`, "/dev/null"], {
      stdio: ["pipe", "pipe", "pipe"],
    });
    let output = "";
    const started = new Promise((done) => {
      const read = (chunk) => {
        output += chunk.toString("utf8");
        if (output.includes("till started")) done();
      };
      terminal.stdout.on("data", read);
      terminal.stderr.on("data", read);
    });
    const exited = new Promise((done) => terminal.once("exit", (code) => done(code)));
    await within(started, "the program did not start");
    terminal.stdin.write("\x03");
    const code = await within(exited, "make did not end after Ctrl+C");
    assert.equal(code, 0, output);
    assert.doesNotMatch(output, /make: \*\*\*|Error|Interrupt/);
  });
});

describe("the demo shop", () => {
  const shop = createDemoShop();
  const items = shop.bootstrap.items;

  it("has a few dozen items, each in a listed group, with codes and barcodes that are unique", () => {
    assert.ok(items.length >= 30, `only ${items.length} items`);
    const groups = new Set(shop.bootstrap.item_groups.map((group) => group.name));
    assert.deepEqual(
      items.filter((item) => !groups.has(item.item_group)).map((item) => item.item_code),
      [],
    );
    const codes = items.map((item) => item.item_code);
    assert.equal(new Set(codes).size, codes.length);
    const barcodes = items.flatMap((item) => item.barcodes.map((entry) => entry.barcode));
    assert.equal(new Set(barcodes).size, barcodes.length);
  });

  it("gives its own barcodes the EAN-13 check digit", () => {
    // Published examples: a product code, the standard's own and an ISBN-13.
    for (const code of ["4006381333931", "5901234123457", "9780306406157"]) {
      assert.equal(ean13(code.slice(0, 12)), code);
    }
    const own = items.flatMap((item) => item.barcodes.filter((entry) => entry.barcode_type === "EAN"));
    for (const { barcode } of own) assert.equal(ean13(barcode.slice(0, 12)), barcode, barcode);
  });

  it("has a picture for every thumbnail it names, and none for other paths", () => {
    const named = items.filter((item) => item.image_thumbnail !== null);
    assert.ok(named.length >= 20, `only ${named.length} items with pictures`);
    for (const item of named) {
      const picture = demoPicture(item.image_thumbnail, shop);
      assert.equal(picture?.contentType, "image/svg+xml", item.item_code);
      assert.match(picture.body, /^<svg [^>]*>.*<\/svg>$/);
    }
    assert.match(demoPicture("/files/demo/TEA-950G.svg", shop).body, />BT<\/text>/);
    assert.equal(demoPicture("/files/demo/NO-SUCH-ITEM.svg", shop), null);
    assert.equal(demoPicture("/api/method/bootstrap.bootstrap", shop), null);
  });

  it("holds everything the banner offers", () => {
    assert.ok(shop.activationCodes[DEMO_ACTIVATION]?.api_key);
    for (const [who, role] of [
      ["cashier", "Cashier"],
      ["manager", "Manager"],
    ]) {
      const offered = DEMO_CODES[who];
      assert.deepEqual(
        [shop.setupCodes[offered.setupCode]?.cashier_name, shop.setupCodes[offered.setupCode]?.pos_role],
        [offered.name, role],
      );
    }
    assert.equal(shop.quotations.find((entry) => entry.name === DEMO_CODES.quotation)?.status, "Open");
    assert.equal(shop.sales.find((entry) => entry.sales_invoice === DEMO_CODES.returnableSale)?.status, "Submitted");
    assert.ok(items.some((item) => item.barcodes.some((entry) => entry.barcode === DEMO_CODES.barcode)));
    // The search field's example, "3*SKU010".
    assert.ok(items.some((item) => item.item_code === "SKU010"));
  });
});
