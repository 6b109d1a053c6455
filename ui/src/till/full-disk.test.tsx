// Recording a sale and refreshing the catalogue when the disk under the till's
// data is full: a real shell whose data folder is a small disk, filled for real.
import { act, renderHook, waitFor } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { openLocalShift, storageFailureText, type LocalShift } from "@/data";
import { fillDiskUnderDatabase, replaceCatalog, rowsOf } from "@/data/testing";
import { smallDisksAvailable, startShellOnSmallDisk } from "@/shell/testing/small-disk";
import { shellBinaryBuilt, type StdioShell } from "@/shell/testing/stdio-shell";
import { retrySale, runSyncPass } from "@/sync";
import { credentials, queueTestSale, receiptSnapshot, salePayload } from "@/sync/testing";
import { startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import { recordCheckoutSale } from "./checkout/record";
import { deviceCredentials } from "./checkout/testing";
import { useTillRefreshes } from "./use-till-refreshes";

const DISK_FULL = storageFailureText("error returned from database: (code: 13) database or disk is full");

describe.skipIf(!shellBinaryBuilt() || !smallDisksAvailable())("a till whose disk is full", () => {
  let shell: StdioShell;
  let server: FakeServer;
  let shift: LocalShift;
  let waitingSale: string;

  beforeAll(async () => {
    shell = startShellOnSmallDisk("4m");
    server = await startFakeServer();
    setApiBaseUrl(server.url);
    await replaceCatalog(server.state.bootstrap as unknown as Parameters<typeof replaceCatalog>[0]);
    shift = await openLocalShift({
      cashierRecordName: "CSH-0002",
      cashierDisplayName: "Omar Farooq",
      openingFloat: 500,
    });
    // The shift's opening reaches the server first; a sale waits to be sent.
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true });
    waitingSale = (await queueTestSale(shift)).client_transaction_id;
    expect(await fillDiskUnderDatabase()).toBeGreaterThan(0);
  });
  afterAll(async () => {
    await server.stop();
    await shell.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });

  it("tells the cashier the sale was not saved and why, keeps nothing of it and sends nothing", async () => {
    const stockBefore = await rowsOf("SELECT stock_qty FROM items WHERE item_code = 'RICE-5KG'");
    const payload = salePayload({ itemCode: "RICE-5KG", qty: 2, rate: 1850 });
    const result = await recordCheckoutSale(credentials, {
      payload,
      snapshot: receiptSnapshot(3700),
      grandTotal: 3700,
      cashierName: "Omar Farooq",
      localShiftId: shift.id,
    });

    expect(result).toEqual({ kind: "not-saved", error: DISK_FULL, stored: false });
    expect(DISK_FULL).toBe("The till's disk is full. Free some space on it (or call support), then try again.");
    expect(
      await rowsOf("SELECT client_transaction_id FROM sales WHERE client_transaction_id = $1", [
        payload.client_transaction_id,
      ]),
    ).toEqual([]);
    expect(await rowsOf("SELECT stock_qty FROM items WHERE item_code = 'RICE-5KG'")).toEqual(stockBefore);
    expect(server.requests("sales.complete_sale")).toEqual([]);
  });

  it("keeps the cached catalogue when a refresh can't be saved, and says so without calling the till offline", async () => {
    const itemsBefore = await rowsOf("SELECT COUNT(*) AS count FROM items");
    const connectivity = vi.fn();
    const setErrorMessage = vi.fn();
    const { result, unmount } = renderHook(() =>
      useTillRefreshes({
        credentials: deviceCredentials(server.url),
        connectivity,
        searchCurrent: async () => undefined,
        rereadSettings: () => undefined,
        refreshOpenShift: () => undefined,
        setErrorMessage,
        showNotice: vi.fn(),
      }),
    );
    // The cached catalogue at once, the silent refresh behind it.
    await waitFor(() => expect(connectivity).toHaveBeenCalled());
    await act(() => result.current.refreshCatalog());
    unmount();

    expect(setErrorMessage).toHaveBeenLastCalledWith(
      `Couldn't save the new catalog - still using the cached one. ${DISK_FULL}`,
    );
    // The server answered every time: the till is not offline.
    expect(connectivity.mock.calls).toEqual([[true], [true]]);
    expect(await rowsOf("SELECT COUNT(*) AS count FROM items")).toEqual(itemsBefore);
    expect(server.requests("bootstrap.bootstrap").map((request) => request.status)).toEqual([200, 200]);
  });

  it("says the till couldn't keep the server's answer, not that the server can't be reached", async () => {
    // A pass: the server books the sale, the till can't store the invoice.
    expect(await runSyncPass(credentials)).toEqual({ networkOk: true, storageFailure: DISK_FULL });
    // A manual retry: the same, a failure of the till's own storage (here
    // before the sale is sent again).
    await expect(retrySale(credentials, waitingSale)).rejects.toThrow(DISK_FULL);

    expect(
      await rowsOf("SELECT status, sales_invoice FROM sales WHERE client_transaction_id = $1", [waitingSale]),
    ).toEqual([{ status: "pending", sales_invoice: null }]);
    // Booked once: a later pass sends it again under its id.
    expect(server.requests("sales.complete_sale").map((request) => request.outcome)).toEqual(["ok"]);
    expect(server.state.sales.filter((sale) => sale.client_transaction_id === waitingSale)).toHaveLength(1);
  });
});
