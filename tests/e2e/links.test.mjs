import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { By } from "selenium-webdriver";
import { startTill, WAIT_MS } from "./harness.mjs";

// A stand-in for the desktop's default handler: records what it was asked
// to open, one address a line.
function fakeDesktop() {
  const dir = mkdtempSync(join(tmpdir(), "qpos-desktop-"));
  const log = join(dir, "opened.txt");
  writeFileSync(join(dir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(join(dir, "xdg-open"), 0o755);
  return {
    dir,
    opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
    clear: () => rmSync(log, { force: true }),
  };
}

// A link the till always hands to the desktop. Clicked after what a test
// checks, it marks the end of what that could have opened.
const LAST_LINK = "https://shop.example/last";

describe("links to the outside world", () => {
  const desktop = fakeDesktop();
  let till;
  before(async () => {
    till = await startTill({ env: { PATH: `${desktop.dir}:${process.env.PATH}` } });
  });
  after(async () => {
    await till?.stop();
    rmSync(desktop.dir, { recursive: true, force: true });
  });
  beforeEach(() => desktop.clear());

  // Each probe stands somewhere new: a press where a link that has just gone
  // stood is taken for the second half of a double click and dropped.
  let probes = 0;
  async function addLink(href, target = "") {
    probes += 1;
    await till.driver.executeScript(
      `document.querySelectorAll("a.probe").forEach((a) => a.remove());
       const a = document.createElement("a");
       a.className = "probe"; a.href = arguments[0]; a.textContent = "link";
       if (arguments[1]) a.target = arguments[1];
       a.style = "position:fixed;left:10px;font-size:40px;top:" + arguments[2] + "px";
       document.body.appendChild(a);`,
      href,
      target,
      10 + 60 * (probes % 6),
    );
    return till.driver.findElement(By.css("a.probe"));
  }

  /** What the desktop was asked to open, up to the last link, which is left out. */
  async function openedBeforeLastLink(expected) {
    await till.driver.executeScript(
      `const a = document.createElement("a");
       a.href = arguments[0]; a.target = "_blank"; a.textContent = "last";
       document.body.appendChild(a);
       a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
       a.remove();`,
      LAST_LINK,
    );
    const done = () => desktop.opened().includes(LAST_LINK) && desktop.opened().length > expected;
    for (let attempt = 0; attempt < WAIT_MS / 50 && !done(); attempt += 1) await sleep(50);
    return desktop.opened().filter((address) => address !== LAST_LINK);
  }

  async function clickWith(modifiers) {
    await till.driver.executeScript(
      `document.querySelector("a.probe").dispatchEvent(
         new MouseEvent("click", { bubbles: true, cancelable: true, ...arguments[0] }));`,
      modifiers,
    );
  }

  it("opens a target=_blank https link in the desktop's browser", async () => {
    const link = await addLink("https://shop.example/help", "_blank");
    await link.click();
    assert.deepEqual(await openedBeforeLastLink(1), ["https://shop.example/help"]);
    assert.equal(await till.driver.executeScript("return location.origin"), "qpos://localhost");
  });

  it("sends ctrl-clicked tel: and shift-clicked mailto: links to their handlers", async () => {
    await addLink("tel:+15551234");
    await clickWith({ ctrlKey: true });
    await addLink("mailto:owner@shop.example");
    await clickWith({ shiftKey: true });
    assert.deepEqual(await openedBeforeLastLink(2), ["tel:+15551234", "mailto:owner@shop.example"]);
  });

  it("leaves middle-button, alt and cancelled clicks to the page", async () => {
    await addLink("https://shop.example/a", "_blank");
    await clickWith({ button: 1 });
    await clickWith({ altKey: true });
    await till.driver.executeScript(
      `document.querySelector("a.probe").addEventListener("click", (e) => e.preventDefault());`,
    );
    await clickWith({});
    assert.deepEqual(await openedBeforeLastLink(0), []);
  });

  it("refuses to navigate the window away and hands a clicked link to the desktop", async () => {
    const link = await addLink("https://shop.example/plain");
    await link.click();
    assert.deepEqual(await openedBeforeLastLink(1), ["https://shop.example/plain"]);
    assert.equal(await till.driver.executeScript("return location.origin"), "qpos://localhost");
  });

  it("never opens other schemes", async () => {
    await addLink("file:///etc/passwd", "_blank");
    await clickWith({});
    assert.deepEqual(await openedBeforeLastLink(0), []);
  });
});
