// The till killed in the middle of a synchronisation pass loses no sale:
// three sales wait offline, the server holds the first sale's answer back,
// the till process is killed while it waits, and once restarted on the same
// application-data folder every sale reaches the server exactly once; the
// sale the server had already stored is sent again with its first client
// transaction id, and the server answers it as a repeat.
import assert from "node:assert/strict";
import { setTimeout as sleep } from "node:timers/promises";
import { describe, it } from "node:test";
import {
  click,
  eventually,
  screenshotOnFailure,
  selectFromTillDatabase,
  tillPeers,
  typeInto,
  WAIT_MS,
  waitForExit,
  waitForText,
} from "./harness.mjs";
import { activateAndSignIn, CASHIER, openTill, sellOffline } from "./selling.mjs";

const SCREENSHOTS = process.env.QPOS_SCREENSHOTS ?? "/tmp/qpos-kill-mid-sync";
const SALE_METHOD = "sales.complete_sale";

const SALES = [
  { barcode: "8964000000011", cartLine: "PKR 1850.00 × 1", received: "2000" },
  { barcode: "8964000000028", cartLine: "PKR 620.00 × 1", received: "700" },
  { barcode: "4006381333931", cartLine: "PKR 1200.00 × 1", received: "1300" },
];

describe("killing the till in the middle of a pass", () => {
  const peers = tillPeers({ keptHome: "kill" });

  it("sends every sale recorded before the kill exactly once after a restart", async () => {
    const { server, home } = peers;
    let till = await peers.startTill();
    let { driver } = till;
    await screenshotOnFailure(driver, SCREENSHOTS, "failure-before-kill", async () => {
      await activateAndSignIn(driver, server);
      await server.control("drop", { method: "*" });
      await openTill(driver, "500");
      for (const sale of SALES) await sellOffline(driver, sale);
    });
    const recorded = await selectFromTillDatabase(
      home,
      "SELECT client_transaction_id, payload FROM sales ORDER BY created_at ASC",
    );
    const ids = recorded.map((row) => row.client_transaction_id);
    assert.equal(new Set(ids).size, 3);

    // The server comes back but holds its first sale answer; the till is
    // killed while it waits for that answer.
    await server.control("hold", { method: SALE_METHOD, times: 1 });
    await server.control("clear", { method: "*" });
    const pending = await eventually(
      driver,
      async () => (await server.requests()).find((entry) => entry.method === SALE_METHOD && entry.status === null),
      "no sale was sent once the server came back",
    );
    assert.equal(pending.body.client_transaction_id, ids[0]);
    const pid = till.tillPid;
    process.kill(pid, "SIGKILL");
    await waitForExit(pid);
    await till.stop({ keepData: true }).catch(() => {});

    // The server finishes the held sale after the till is gone (the
    // driver's session died with the till, so this waits on its own clock).
    await server.control("release", { method: SALE_METHOD });
    let storedBeforeRestart = false;
    for (let attempt = 0; attempt < WAIT_MS / 100 && !storedBeforeRestart; attempt += 1) {
      storedBeforeRestart = (await server.state()).sales.some((entry) => entry.client_transaction_id === ids[0]);
      if (!storedBeforeRestart) await sleep(100);
    }
    assert.ok(storedBeforeRestart, "the server did not store the sale it held back");

    // Restarted on the same folder: sign in again; the pass drains the outbox.
    till = await peers.startTill();
    driver = till.driver;
    await screenshotOnFailure(driver, SCREENSHOTS, "failure-after-restart", async () => {
      await click(driver, "button", CASHIER.displayName);
      await typeInto(driver, 'input[aria-label="PIN"]', [CASHIER.pin]);
      await waitForText(driver, "button", "Log out");
      await eventually(
        driver,
        async () => {
          const rows = await selectFromTillDatabase(home, "SELECT status FROM sales");
          return rows.length === 3 && rows.every((row) => row.status === "synced");
        },
        "the restarted till did not sync every sale",
      );
    });

    // Exactly one stored record per sale, in the order they were made.
    const state = await server.state();
    const stored = state.sales.filter((entry) => entry.cashier === CASHIER.id);
    assert.deepEqual(
      stored.map((entry) => entry.client_transaction_id),
      ids,
    );
    // Every sale request carried one of the recorded ids with the recorded
    // payload (the shift's server name is filled in when sent); the held
    // sale went again with its first id and body, and was a repeat.
    const withoutShift = ({ shift: _shift, ...rest }) => rest;
    const saleCalls = (await server.requests()).filter((entry) => entry.method === SALE_METHOD);
    const payloads = new Map(recorded.map((row) => [row.client_transaction_id, JSON.parse(row.payload)]));
    for (const call of saleCalls) {
      assert.ok(payloads.has(call.body.client_transaction_id), `unknown id ${call.body.client_transaction_id}`);
      assert.deepEqual(withoutShift(call.body), withoutShift(payloads.get(call.body.client_transaction_id)));
    }
    const firstSaleCalls = saleCalls.filter((entry) => entry.body.client_transaction_id === ids[0]);
    assert.deepEqual(
      firstSaleCalls.map((entry) => entry.outcome),
      ["ok", "repeat"],
    );
    assert.deepEqual(firstSaleCalls[1].body, firstSaleCalls[0].body);
    const local = await selectFromTillDatabase(
      home,
      "SELECT client_transaction_id, sales_invoice FROM sales ORDER BY created_at ASC",
    );
    assert.deepEqual(
      local.map((row) => [row.client_transaction_id, row.sales_invoice]),
      stored.map((entry) => [entry.client_transaction_id, entry.sales_invoice]),
    );
  });
});
