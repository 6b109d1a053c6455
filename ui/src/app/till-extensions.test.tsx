// The till with the outbox wired in, over the real shell and the test double:
// what the header's badge and the toolbar's sync count are told.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import * as data from "@/data";
import { clearTables, replaceCatalog } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { runSyncPass } from "@/sync";
import { queueTestSale, withShellAndServer } from "@/sync/testing";
import { TillExtensionsProvider, TillScreen } from "@/till";
import { cashier, deviceCredentials } from "@/till/checkout/testing";
import type { FakeServer } from "../../../tests/fake-server/server.mjs";
import { syncWhileReady, tillExtensions } from "./till-extensions";

describe.skipIf(!shellBinaryBuilt())("the till with the outbox wired in", () => {
  const peers = withShellAndServer();
  let server: FakeServer;
  // The outbox only: the upkeep's checks are tested on their own.
  const extensions = { ...tillExtensions, onReady: [syncWhileReady] };

  beforeEach(async () => {
    server = peers.server();
    server.reset();
    setApiBaseUrl(server.url);
    await clearTables("sales", "local_expenses", "local_shifts");
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
  });
  afterEach(() => {
    cleanup();
  });

  function showTill() {
    const onConnectivityChange = vi.fn<(online: boolean) => void>();
    render(
      <TillExtensionsProvider value={extensions}>
        <TillScreen
          credentials={deviceCredentials(server.url)}
          cashier={cashier}
          onLogOut={vi.fn()}
          onShiftOpenChange={vi.fn()}
          closeShiftTriggerRef={{ current: null }}
          onConnectivityChange={onConnectivityChange}
        />
      </TillExtensionsProvider>,
    );
    return onConnectivityChange;
  }

  const syncButton = () => screen.queryByRole("button", { name: /^Syncing \(\d+\)$/ });

  it("started with the server down, the badge is told Offline and never Online", async () => {
    const shift = await data.openLocalShift({
      cashierRecordName: "CSH-0002",
      cashierDisplayName: "Omar Farooq",
      openingFloat: 0,
    });
    // Nothing waits, so the first pass sends nothing and knows nothing of the server.
    await data.markShiftOpenSynced(shift.id, "POS-SHIFT-0001");
    setApiBaseUrl(peers.unreachableUrl());
    const onConnectivityChange = showTill();
    await screen.findByRole("textbox", { name: "Search" });
    await waitFor(() => expect(onConnectivityChange).toHaveBeenCalledWith(false));
    expect(onConnectivityChange).not.toHaveBeenCalledWith(true);
  });

  it("a shift opening the server refused marks the sync count as needing attention and leads to the shifts", async () => {
    const shift = await data.openLocalShift({
      cashierRecordName: "CSH-0002",
      cashierDisplayName: "Omar Farooq",
      openingFloat: 0,
    });
    // A sale of that shift, which the refused opening holds back.
    await queueTestSale(shift);
    server.refuse("shift.open_shift", "POS Profile is disabled");
    showTill();
    await waitFor(() => expect(syncButton()).toHaveAttribute("data-variant", "destructive"));
    expect(syncButton()).toHaveTextContent("Syncing (2)");
    syncButton()!.click();
    expect(await screen.findByText("POS Profile is disabled", { exact: false })).toBeInTheDocument();
  });

  it("a pass started anywhere updates the sync count and the badge when it ends", async () => {
    await data.openLocalShift({ cashierRecordName: "CSH-0002", cashierDisplayName: "Omar Farooq", openingFloat: 0 });
    server.drop("*");
    const onConnectivityChange = showTill();
    await waitFor(() => expect(syncButton()).toHaveTextContent("Syncing (1)"));
    await waitFor(() => expect(onConnectivityChange).toHaveBeenLastCalledWith(false));

    // The server is back and a pass the till did not start (the open-till
    // screen's, a sale's) sends the opening.
    server.clear();
    await runSyncPass(deviceCredentials(server.url));
    await waitFor(() => expect(syncButton()).toBeNull());
    expect(onConnectivityChange).toHaveBeenLastCalledWith(true);
  });

  it("an answer the till can't store is shown as the till's own failure, and the badge stays Online", async () => {
    const shift = await data.openLocalShift({
      cashierRecordName: "CSH-0002",
      cashierDisplayName: "Omar Farooq",
      openingFloat: 0,
    });
    await queueTestSale(shift);
    const db = await data.getDb();
    // Storing the server's answer fails, as on a full disk.
    await db.execute(
      "CREATE TEMP TRIGGER synced_write_fails BEFORE UPDATE ON sales WHEN NEW.status = 'synced' BEGIN SELECT RAISE(ABORT, 'disk full'); END",
    );
    try {
      const onConnectivityChange = showTill();
      expect(
        await screen.findByText(
          "Couldn't save the server's answer - the record stays waiting to sync. The till couldn't save this. Try again; if it keeps happening, call support.",
        ),
      ).toBeInTheDocument();
      expect(onConnectivityChange).toHaveBeenCalledWith(true);
      expect(onConnectivityChange).not.toHaveBeenCalledWith(false);
    } finally {
      await db.execute("DROP TRIGGER synced_write_fails");
    }
  });
});
