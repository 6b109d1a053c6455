// The synchronisation status screens over the real shell and the test double.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import {
  closeLocalShift,
  getDb,
  markSaleFailed,
  markShiftCloseFailed,
  markShiftOpenFailed,
  markShiftOpenSynced,
  type LocalShift,
} from "@/data";
import { clearTables, withShell } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import { DAMAGED_SALE_MESSAGE, runSyncPass } from "./engine";
import { SyncingScreen } from "./syncing-screen";
import { credentials, openTestShift, queueTestSale, tick } from "./testing";

function queueSale(shift: LocalShift | null, grandTotal: number, cashierName = "Omar Farooq") {
  tick();
  return queueTestSale(shift, grandTotal, cashierName);
}

function cards(testId: string) {
  return screen.queryAllByTestId(testId);
}

describe.skipIf(!shellBinaryBuilt())("SyncingScreen", () => {
  withShell();
  let server: FakeServer;
  const onClose = vi.fn();

  beforeAll(async () => {
    server = await startFakeServer();
  });
  afterAll(async () => {
    await server.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(async () => {
    await clearTables("sales", "local_expenses", "local_shifts");
    server.reset();
    setApiBaseUrl(server.url);
    onClose.mockClear();
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-07T09:00:00.000Z"));
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("with nothing waiting says so on both tabs, without counts or Retry all", async () => {
    const user = userEvent.setup();
    render(<SyncingScreen credentials={credentials} initialTab="sales" onClose={onClose} />);
    expect(await screen.findByText("Nothing needs attention - every sale has synced.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Syncing" })).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Sales" })).toHaveAttribute("aria-selected", "true");
    expect(screen.queryByRole("button", { name: "Retry all" })).not.toBeInTheDocument();

    await user.click(screen.getByRole("tab", { name: "Shifts" }));
    expect(await screen.findByText("Nothing needs attention - every shift has synced.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Retry sync now" })).toBeEnabled();
    await user.click(screen.getByRole("button", { name: "Back to till" }));
    expect(onClose).toHaveBeenCalledOnce();
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("lists pending and refused sales, and Retry sends one with its own id", async () => {
    const user = userEvent.setup();
    const shift = await openTestShift();
    await markShiftOpenSynced(shift.id, "POS-SHIFT-0001");
    server.state.shifts.push({ name: "POS-SHIFT-0001", client_transaction_id: shift.id, status: "Open" });
    const refused = await queueSale(shift, 1850);
    await markSaleFailed(refused.client_transaction_id, "Price list changed");
    await queueSale(null, 50, "Ayesha Khan");

    render(<SyncingScreen credentials={credentials} initialTab="sales" onClose={onClose} />);
    await waitFor(() => expect(cards("pending-sale")).toHaveLength(2));
    const [first, second] = cards("pending-sale") as [HTMLElement, HTMLElement];
    expect(within(first).getByText("Omar Farooq · 1850.00")).toBeInTheDocument();
    expect(within(first).getByText(/^Rejected by server · /)).toBeInTheDocument();
    expect(within(first).getByRole("alert")).toHaveTextContent("Price list changed");
    expect(within(second).getByText("Ayesha Khan · 50.00")).toBeInTheDocument();
    expect(within(second).getByText(/^Waiting for connection · /)).toBeInTheDocument();
    expect(within(second).queryByRole("alert")).not.toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Sales (2)" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Retry all" })).toBeEnabled();

    await user.click(within(first).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(cards("pending-sale")).toHaveLength(1));
    expect(server.requests("sales.complete_sale").map((request) => request.body)).toMatchObject([
      { client_transaction_id: refused.client_transaction_id, shift: "POS-SHIFT-0001" },
    ]);
    expect(screen.getByRole("tab", { name: "Sales (1)" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Retry all" })).not.toBeInTheDocument();
    expect(within(cards("pending-sale")[0] as HTMLElement).getByText("Ayesha Khan · 50.00")).toBeInTheDocument();
  });

  it("a Retry whose answer the till can't store says so in a cashier's words, and the sale stays listed", async () => {
    const user = userEvent.setup();
    const shift = await openTestShift();
    await markShiftOpenSynced(shift.id, "POS-SHIFT-0001");
    server.state.shifts.push({ name: "POS-SHIFT-0001", client_transaction_id: shift.id, status: "Open" });
    const sale = await queueSale(shift, 1850);
    const db = await getDb();
    // Storing the server's answer fails, as on a full disk.
    await db.execute(
      "CREATE TEMP TRIGGER synced_write_fails BEFORE UPDATE ON sales WHEN NEW.status = 'synced' BEGIN SELECT RAISE(ABORT, 'disk full'); END",
    );
    try {
      render(<SyncingScreen credentials={credentials} initialTab="sales" onClose={onClose} />);
      await waitFor(() => expect(cards("pending-sale")).toHaveLength(1));
      await user.click(screen.getByRole("button", { name: "Retry" }));
      expect(
        await screen.findByText(
          "Couldn't save the server's answer - the record stays waiting to sync. The till couldn't save this. Try again; if it keeps happening, call support.",
        ),
      ).toBeInTheDocument();
    } finally {
      await db.execute("DROP TRIGGER synced_write_fails");
    }
    expect(cards("pending-sale")).toHaveLength(1);
    expect(
      server.state.sales.filter((booked) => booked.client_transaction_id === sale.client_transaction_id),
    ).toHaveLength(1);
  });

  it("shows a sale whose saved details are damaged as one that can't be sent, without a Retry", async () => {
    const shift = await openTestShift();
    const damaged = await queueSale(shift, 120);
    await queueSale(shift, 75);
    const db = await getDb();
    await db.execute("UPDATE sales SET payload = 'not json', receipt_snapshot = '{' WHERE client_transaction_id = $1", [
      damaged.client_transaction_id,
    ]);
    await markShiftOpenSynced(shift.id, "POS-SHIFT-0001");
    server.state.shifts.push({ name: "POS-SHIFT-0001", client_transaction_id: shift.id, status: "Open" });
    await runSyncPass(credentials);

    render(<SyncingScreen credentials={credentials} initialTab="sales" onClose={onClose} />);
    await waitFor(() => expect(cards("pending-sale")).toHaveLength(1));
    const card = cards("pending-sale")[0] as HTMLElement;
    expect(within(card).getByText("Omar Farooq · 120.00")).toBeInTheDocument();
    expect(within(card).getByText(/^Can't be sent · /)).toBeInTheDocument();
    expect(within(card).getByRole("alert")).toHaveTextContent(DAMAGED_SALE_MESSAGE);
    expect(within(card).queryByRole("button", { name: "Retry" })).not.toBeInTheDocument();
  });

  it("Retry all tries every listed sale in order, whatever each gives", async () => {
    const user = userEvent.setup();
    const sales = [await queueSale(null, 10), await queueSale(null, 20)];
    server.drop("sales.complete_sale", { times: 1 });
    render(<SyncingScreen credentials={credentials} initialTab="sales" onClose={onClose} />);
    await user.click(await screen.findByRole("button", { name: "Retry all" }));
    // Both answers in, the list read again, the button free: on a loaded
    // machine the first check may come before the retries have even started.
    await waitFor(() => {
      expect(server.requests("sales.complete_sale")).toHaveLength(2);
      expect(screen.getByRole("button", { name: "Retry all" })).toBeEnabled();
      expect(within(cards("pending-sale")[1] as HTMLElement).getByRole("alert")).toBeInTheDocument();
    });
    expect(server.requests("sales.complete_sale").map((request) => request.outcome)).toEqual(["dropped", "refused"]);
    expect(
      server
        .requests("sales.complete_sale")
        .map((request) => (request.body as { client_transaction_id: string }).client_transaction_id),
    ).toEqual(sales.map((sale) => sale.client_transaction_id));
    // The dropped one waits again; the other has no shift and the server refuses it.
    const [first, second] = cards("pending-sale") as [HTMLElement, HTMLElement];
    expect(within(first).getByText(/^Waiting for connection · /)).toBeInTheDocument();
    expect(within(second).getByRole("alert")).toHaveTextContent("Missing required field: shift");
  });

  it("shows each shift's opening and closing state, and Retry sync now sends them again", async () => {
    const user = userEvent.setup();
    const refusedShift = await openTestShift("Omar Farooq");
    await queueSale(refusedShift, 50);
    tick();
    await closeLocalShift(refusedShift.id, { countedCash: 400, closingNote: null, closedBy: "CSH-0002" });
    await markShiftOpenFailed(refusedShift.id, "Cashier is not on duty");
    await markShiftCloseFailed(refusedShift.id, "Shift is not open");
    const openShift = await openTestShift("Ayesha Khan");
    await markShiftOpenSynced(openShift.id, "POS-SHIFT-0042");
    await queueSale(openShift, 20);

    render(<SyncingScreen credentials={credentials} initialTab="shifts" onClose={onClose} />);
    await waitFor(() => expect(cards("pending-shift")).toHaveLength(2));
    expect(screen.getByRole("tab", { name: "Shifts (2)" })).toHaveAttribute("aria-selected", "true");
    const [refusedCard, openCard] = cards("pending-shift") as [HTMLElement, HTMLElement];
    expect(within(refusedCard).getByText("Omar Farooq")).toBeInTheDocument();
    expect(within(refusedCard).getByText(/^Opened .+ · Closed .+$/)).toBeInTheDocument();
    for (const text of ["Open: rejected by server", "Close: rejected by server"]) {
      expect(within(refusedCard).getByText(text)).toHaveAttribute("data-variant", "destructive");
    }
    expect(
      within(refusedCard)
        .getAllByRole("alert")
        .map((alert) => alert.textContent),
    ).toEqual(["Open: Cashier is not on duty", "Close: Shift is not open"]);
    expect(within(openCard).getByText(/^Opened [^·]+$/)).toBeInTheDocument();
    expect(within(openCard).getByText("Open: synced")).toHaveAttribute("data-variant", "outline");
    expect(within(openCard).getByText("Still open")).toHaveAttribute("data-variant", "outline");

    await user.click(screen.getByRole("button", { name: "Retry sync now" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Retry sync now" })).toBeEnabled());
    expect(server.requests().map((request) => request.method)).toEqual([
      "shift.open_shift",
      "sales.complete_sale",
      "shift.close_shift",
      // The second shift's server name is unknown to this server: its sale is refused.
      "sales.complete_sale",
    ]);
    expect(cards("pending-shift")).toHaveLength(0);
    expect(screen.getByText("Nothing needs attention - every shift has synced.")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Shifts" })).toBeInTheDocument();

    await user.click(screen.getByRole("tab", { name: "Sales" }));
    await waitFor(() => expect(screen.getByRole("tab", { name: "Sales (1)" })).toBeInTheDocument());
  });

  it("a sale behind a refused opening says so, and the Sales count follows the retry's pass unseen", async () => {
    const user = userEvent.setup();
    const shift = await openTestShift();
    await markShiftOpenFailed(shift.id, "Cashier is not on duty");
    await queueSale(shift, 50);
    render(<SyncingScreen credentials={credentials} initialTab="sales" onClose={onClose} />);
    await waitFor(() => expect(cards("pending-sale")).toHaveLength(1));
    expect(screen.getByText(/^Held back by a refused shift opening · /)).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Sales (1)" })).toBeInTheDocument();

    await user.click(screen.getByRole("tab", { name: "Shifts" }));
    await user.click(await screen.findByRole("button", { name: "Retry sync now" }));
    expect(await screen.findByText("Nothing needs attention - every shift has synced.")).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole("tab", { name: "Sales" })).toBeInTheDocument());
    expect(server.requests().map((request) => request.method)).toEqual(["shift.open_shift", "sales.complete_sale"]);
  });

  it("an open screen shows what a background pass settled, on both tabs, without a retry", async () => {
    const user = userEvent.setup();
    const shift = await openTestShift();
    await queueSale(shift, 50);
    render(<SyncingScreen credentials={credentials} initialTab="sales" onClose={onClose} />);
    await waitFor(() => expect(cards("pending-sale")).toHaveLength(1));
    expect(screen.getByText(/^Waiting for connection · /)).toBeInTheDocument();

    // The till's timer, say, sends the opening and the sale meanwhile.
    await runSyncPass(credentials);
    expect(await screen.findByText("Nothing needs attention - every sale has synced.")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Sales" })).toBeInTheDocument();

    const later = await openTestShift("Ayesha Khan");
    await user.click(screen.getByRole("tab", { name: "Shifts" }));
    await waitFor(() => expect(cards("pending-shift")).toHaveLength(1));
    expect(screen.getByRole("tab", { name: "Shifts (1)" })).toBeInTheDocument();
    await runSyncPass(credentials);
    expect(await screen.findByText("Nothing needs attention - every shift has synced.")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: "Shifts" })).toBeInTheDocument();
    expect(server.requests().map((request) => request.method)).toEqual([
      "shift.open_shift",
      "sales.complete_sale",
      "shift.open_shift",
    ]);
    expect(later.openSyncStatus).toBe("pending");
  });
});
