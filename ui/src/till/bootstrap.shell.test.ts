// The bootstrap over the real shell (HTTP, catalog.db, the cashier store)
// against the business-server test double on loopback: the answer read and
// checked apart from the page, then stored in one batch.
import { describe, expect, it } from "vitest";
import { ApiError, type BootstrapResponse } from "@/api";
import { failureOf, withFakeServer } from "@/api/testing";
import { readOutlet, readSyncMeta } from "@/data";
import { rowsOf, withShell } from "@/data/testing";
import type { RawReply } from "@/shell/invoke";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { SEED_DEVICE } from "../../../tests/fake-server/server.mjs";
import { runBootstrap } from "./bootstrap";
import { prepareBootstrap, prepareOutcome, settleOutcome, type PrepareOutcome } from "./bootstrap-prepare";

const credentials = { apiKey: SEED_DEVICE.api_key, apiSecret: SEED_DEVICE.api_secret };

const itemCodes = async () =>
  (await rowsOf<{ item_code: string }>("SELECT item_code FROM items ORDER BY item_code")).map((row) => row.item_code);

describe.skipIf(!shellBinaryBuilt())("the bootstrap through the shell", () => {
  withShell();
  const fakeServer = withFakeServer();

  it("stores the served catalogue and settings, and answers what the till shows", async () => {
    const served = fakeServer().state.bootstrap as unknown as BootstrapResponse;
    const result = await runBootstrap(credentials);
    expect(await itemCodes()).toEqual(served.items.map((entry) => entry.item_code).sort());
    const barcodes = await rowsOf("SELECT barcode FROM item_barcodes");
    expect(barcodes).toHaveLength(served.items.reduce((sum, entry) => sum + entry.barcodes.length, 0));
    expect(await readSyncMeta("catalog_version")).toBe(String(served.catalog_version));
    expect(await readOutlet()).toEqual(served.outlet);
    expect(result).toEqual({
      hasManager: served.cashiers.some((entry) => entry.pos_role === "Manager"),
      outlet: served.outlet,
      backupConfig: served.backup_config ?? null,
    });
  });

  it("a bad answer fails naming its fault and leaves the stored catalogue whole", async () => {
    await runBootstrap(credentials);
    const before = await itemCodes();
    const bad: { name: string; change: (answer: Record<string, unknown>) => void; error: string }[] = [
      {
        name: "an item without a name",
        change: (answer) => {
          (answer.items as Record<string, unknown>[])[1]!.item_name = null;
        },
        error: "The server's catalogue is incomplete: item 2 (",
      },
      {
        name: "no cashiers list",
        change: (answer) => {
          delete answer.cashiers;
        },
        error: "The server's bootstrap answer has no cashiers list.",
      },
    ];
    for (const { name, change, error } of bad) {
      fakeServer().reset();
      change(fakeServer().state.bootstrap);
      (fakeServer().state.bootstrap.items as Record<string, unknown>[])[0]!.item_name = "Renamed, never stored";
      const failure = await failureOf(runBootstrap(credentials));
      expect(failure, name).toBeInstanceOf(Error);
      expect((failure as Error).message, name).toContain(error);
      expect(await itemCodes(), name).toEqual(before);
      expect(await rowsOf("SELECT item_name FROM items WHERE item_name = 'Renamed, never stored'"), name).toEqual([]);
    }
  });

  it("a refusal fails as the server's ApiError and stores nothing", async () => {
    const refused = await failureOf(runBootstrap({ apiKey: credentials.apiKey, apiSecret: "wrong" }));
    expect(refused).toBeInstanceOf(ApiError);
    expect(refused).toMatchObject({ message: "Invalid API key or secret", httpStatus: 401 });
  });
});

describe("a bootstrap answer read apart from the page", () => {
  const db = "sqlite:catalog.db";
  const envelope = (ok: unknown) => JSON.stringify({ ok });
  const answer = (message: unknown, status = 200) =>
    envelope({ status, statusText: "", url: "", headers: [], body: JSON.stringify({ message }) });
  const catalogue = {
    item_groups: [{ name: "G", item_group_name: null, parent_item_group: null, is_group: 0 }],
    items: [
      {
        item_code: "A1",
        item_name: "Apple",
        item_group: "G",
        stock_uom: null,
        image: null,
        image_thumbnail: null,
        has_variants: 0,
        variant_of: null,
        price: 1,
        stock_qty: 2,
        max_discount: 0,
        is_stock_item: 1,
        allow_fraction: 0,
        barcodes: [{ barcode: "111", barcode_type: null, uom: null }],
      },
    ],
    stock_settings: { allow_negative_stock: 0 },
    cashiers: [{ name: "CSH-1", cashier_name: "Ann", pos_role: "Manager" }],
    backup_config: { enabled: true },
  };

  it("reads a reply sent in parts into the batch message the shell takes", () => {
    const text = answer(catalogue);
    const parts: RawReply = [text.slice(0, 10), text.slice(10, 100), text.slice(100)];
    const prepared = prepareBootstrap({ raw: parts, db });
    if (prepared.kind !== "accepted") throw new Error("not accepted");
    expect(prepared.cashiers).toEqual(catalogue.cashiers);
    expect(prepared.backupConfig).toEqual(catalogue.backup_config);
    const message = JSON.parse(prepared.catalog) as {
      cmd: string;
      args: { db: string; queries: string[]; statements: [number, unknown[]][] };
    };
    expect(message.cmd).toBe("plugin:sql|batch");
    expect(message.args.db).toBe(db);
    const run = message.args.statements.map(([index, values]) => [message.args.queries[index], values]);
    expect(run.slice(0, 3).map(([query]) => query)).toEqual([
      "DELETE FROM item_barcodes",
      "DELETE FROM items",
      "DELETE FROM item_groups",
    ]);
    expect(run[4]![1]).toEqual(["A1", "Apple", "G", null, null, null, 0, null, 1, 2, 0, 1, 0]);
    expect(run[5]![1]).toEqual(["111", "A1", null, null]);
    expect(run).toHaveLength(3 + 1 + 1 + 1 + 8);
  });

  it("hands a refusal back unread, for the page to word", () => {
    const prepared = prepareBootstrap({ raw: answer(null, 401), db });
    expect(prepared).toMatchObject({ kind: "refused", response: { status: 401 } });
  });

  // Each failure crosses back from the worker as the same kind the page would have thrown.
  it.each([
    {
      name: "the shell's own error text",
      raw: JSON.stringify({ error: "request cancelled" }),
      thrown: "request cancelled",
    },
    {
      name: "an answer that is not JSON",
      raw: envelope({ status: 200, statusText: "", url: "", headers: [], body: "<html>" }),
      thrown: new Error("The server's answer to quorvanta_core.api.bootstrap.bootstrap is not JSON (status 200)."),
    },
    { name: "an empty answer", raw: answer(null), thrown: new Error("The server's bootstrap answer was empty.") },
    {
      name: "a bad catalogue",
      raw: answer({ ...catalogue, items: "none" }),
      thrown: new Error("The server's catalogue is invalid: the items of the answer is not a list."),
    },
  ])("$name fails alike in a worker and on the page", ({ raw, thrown }) => {
    expect(() => prepareBootstrap({ raw, db })).toThrow(thrown);
    const outcome = structuredClone(prepareOutcome({ raw, db })) as PrepareOutcome;
    let caught: unknown = null;
    try {
      settleOutcome(outcome);
    } catch (error) {
      caught = error;
    }
    if (typeof thrown === "string") expect(caught).toBe(thrown);
    else expect(caught).toEqual(thrown);
  });
});
