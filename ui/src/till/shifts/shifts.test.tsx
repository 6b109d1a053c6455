// Opening and closing the till over the real shell and the test double.
import "@testing-library/jest-dom/vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import {
  closeLocalShift,
  insertLocalExpense,
  markShiftOpenSynced,
  openLocalShift,
  type LocalShift,
  type LocalShiftRow,
} from "@/data";
import { atTime, clearTables, rowsOf, withShell } from "@/data/testing";
import { closedPort } from "@/printing/printer-listener.testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { runSyncPass } from "@/sync";
import { startFakeServer, type FakeServer } from "../../../../tests/fake-server/server.mjs";
import { cashier, deviceCredentials, manager } from "../checkout/testing";
import { CloseTillScreen, NOT_SYNCED_TEXT } from "./close-till-screen";
import { OpenTillScreen } from "./open-till-screen";

const notAnAmount = (text: string) =>
  `"${text}" isn't an amount. Type digits with at most two decimals, like 1500 or 12.50 (no commas).`;

// A pass-through, so a test can make one closing fail.
vi.mock("@/data", async (importOriginal) => {
  const real = await importOriginal<typeof import("@/data")>();
  return { ...real, closeLocalShift: vi.fn(real.closeLocalShift) };
});

const uuid = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

describe.skipIf(!shellBinaryBuilt())("opening and closing the till", () => {
  withShell();
  let server: FakeServer;
  let unreachableUrl: string;
  const onOpened = vi.fn();
  const onLogOut = vi.fn();
  const onClosed = vi.fn();
  const onCancel = vi.fn();

  beforeAll(async () => {
    server = await startFakeServer();
    unreachableUrl = `http://127.0.0.1:${await closedPort()}`;
  });
  afterAll(async () => {
    await server.stop();
  });
  beforeEach(async () => {
    await clearTables("sales", "local_expenses", "local_shifts");
    server.reset();
    setApiBaseUrl(server.url);
    for (const action of [onOpened, onLogOut, onClosed, onCancel]) action.mockReset();
    vi.mocked(closeLocalShift).mockClear();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const button = (name: string) => screen.getByRole("button", { name });
  const shiftRows = () => rowsOf<LocalShiftRow>("SELECT * FROM local_shifts ORDER BY opened_at");

  describe("OpenTillScreen", () => {
    const show = () =>
      render(
        <OpenTillScreen
          credentials={deviceCredentials(server.url)}
          cashier={cashier}
          onOpened={onOpened}
          onLogOut={onLogOut}
        />,
      );

    it("opens with the float, stays busy, and sends the opening", async () => {
      const user = userEvent.setup();
      show();
      expect(screen.getByText("Open the till")).toBeInTheDocument();
      expect(
        screen.getByText("Count the starting cash in the drawer, Omar Farooq, before ringing up any sales."),
      ).toBeInTheDocument();
      const float = screen.getByLabelText("Opening cash float");
      expect(float).toHaveValue("0");
      expect(float).toHaveFocus();
      await user.clear(float);
      await user.type(float, "2500.5");
      await user.click(button("Open till"));

      await waitFor(() => expect(onOpened).toHaveBeenCalledOnce());
      const shift = onOpened.mock.calls[0]![0] as LocalShift;
      expect(shift).toMatchObject({ cashierRecordName: "CSH-0002", openingFloat: 2500.5, status: "open" });
      expect(button("Opening...")).toBeDisabled();
      expect(button("Log out instead")).toBeDisabled();
      await waitFor(() => expect(server.requests("shift.open_shift")).toHaveLength(1));
      expect(server.requests("shift.open_shift")[0]!.body).toEqual({
        client_transaction_id: shift.id,
        cashier: "CSH-0002",
        opening_float: 2500.5,
        opening_time: shift.openedAt,
      });
      await waitFor(async () => expect((await shiftRows())[0]!.open_sync_status).toBe("synced"));
    });

    it("typed straight away, the float replaces the field's 0, and Enter opens the till", async () => {
      const user = userEvent.setup();
      show();
      expect(screen.getByLabelText("Opening cash float")).toHaveFocus();
      await user.keyboard("5000");
      expect(screen.getByLabelText("Opening cash float")).toHaveValue("5000");
      expect(screen.getByLabelText("Opening cash float")).toHaveDisplayValue("5000");
      await user.keyboard("{Enter}");
      await waitFor(() => expect(onOpened).toHaveBeenCalledOnce());
      expect(onOpened.mock.calls[0]![0]).toMatchObject({ openingFloat: 5000 });
    });

    it("an emptied float stores 0, and a second press stores nothing more", async () => {
      setApiBaseUrl(unreachableUrl);
      show();
      fireEvent.change(screen.getByLabelText("Opening cash float"), { target: { value: "" } });
      const open = button("Open till");
      fireEvent.click(open);
      fireEvent.click(open);
      await waitFor(() => expect(onOpened).toHaveBeenCalledOnce());
      const rows = await shiftRows();
      expect(rows.map((row) => [row.opening_float, row.open_sync_status, row.close_sync_status])).toEqual([
        [0, "pending", "not_closed"],
      ]);
    });

    it("refuses a float that is not an amount with a message, stores nothing, and opens once it is put right", async () => {
      const user = userEvent.setup();
      show();
      const float = screen.getByLabelText("Opening cash float");
      for (const typed of ["-50", "1,500", "abc", "0.005"]) {
        await user.clear(float);
        await user.type(float, typed);
        await user.click(button("Open till"));
        expect(screen.getByText(notAnAmount(typed))).toBeInTheDocument();
        expect(button("Open till")).toBeEnabled();
      }
      expect(onOpened).not.toHaveBeenCalled();
      expect(await shiftRows()).toEqual([]);
      expect(server.requests("shift.open_shift")).toEqual([]);

      await user.clear(float);
      await user.type(float, "50");
      await user.click(button("Open till"));
      await waitFor(() => expect(onOpened).toHaveBeenCalledOnce());
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
      expect((await shiftRows()).map((row) => row.opening_float)).toEqual([50]);
    });

    it("Enter in the float field opens the till as the button does, once", async () => {
      setApiBaseUrl(unreachableUrl);
      const user = userEvent.setup();
      show();
      const float = screen.getByLabelText("Opening cash float");
      await user.clear(float);
      await user.type(float, "750.25{Enter}{Enter}");
      await waitFor(() => expect(onOpened).toHaveBeenCalledOnce());
      expect((await shiftRows()).map((row) => row.opening_float)).toEqual([750.25]);
    });

    it("a failed store shows why and lets the cashier try again", async () => {
      const user = userEvent.setup();
      render(
        <OpenTillScreen
          credentials={deviceCredentials(server.url)}
          cashier={{ ...cashier, cashierRecordName: null as unknown as string }}
          onOpened={onOpened}
          onLogOut={onLogOut}
        />,
      );
      await user.click(button("Open till"));
      expect(
        await screen.findByText(
          "Couldn't open the till: The till couldn't save this. Try again; if it keeps happening, call support.",
        ),
      ).toBeInTheDocument();
      expect(button("Open till")).toBeEnabled();
      expect(onOpened).not.toHaveBeenCalled();
      await user.click(button("Log out instead"));
      expect(onLogOut).toHaveBeenCalledOnce();
    });
  });

  describe("CloseTillScreen", () => {
    async function openShift(): Promise<LocalShift> {
      atTime("2025-03-07T09:00:00.000Z");
      const shift = await openLocalShift({
        cashierRecordName: "CSH-0002",
        cashierDisplayName: "Omar Farooq",
        openingFloat: 500,
      });
      vi.useRealTimers();
      return shift;
    }

    async function addExpense(shift: LocalShift, amount: number, at: string) {
      atTime(at);
      await insertLocalExpense({
        localShiftId: shift.id,
        cashierRecordName: "CSH-0002",
        approvedByRecordName: "CSH-0001",
        category: "Utilities",
        amount,
        description: "Electricity",
      });
      vi.useRealTimers();
    }

    const show = (shift: LocalShift, currency: string | null = "PKR") =>
      render(
        <CloseTillScreen
          credentials={deviceCredentials(server.url)}
          cashier={manager}
          shift={shift}
          currency={currency}
          onClosed={onClosed}
          onCancel={onCancel}
        />,
      );

    it("an offline shift with two expenses closes with its own closing id; the pass sends opening, expenses, closing", async () => {
      const user = userEvent.setup();
      const shift = await openShift();
      await addExpense(shift, 150, "2025-03-07T10:00:00.000Z");
      await addExpense(shift, 50, "2025-03-07T11:00:00.000Z");
      show(shift);

      expect(screen.getByText("Close the till")).toBeInTheDocument();
      expect(
        screen.getByText(`Opened ${new Date(shift.openedAt).toLocaleString()} with PKR 500.00 float.`),
      ).toBeInTheDocument();
      expect(screen.getByText(NOT_SYNCED_TEXT)).toBeInTheDocument();
      const expenses = await screen.findByText("Expenses recorded this shift (2)");
      expect(expenses.parentElement).toHaveTextContent("PKR 200.00");
      expect(button("Close till")).toBeDisabled();
      expect(screen.getByLabelText("Counted cash in drawer")).toHaveFocus();

      setApiBaseUrl(unreachableUrl);
      await user.type(screen.getByLabelText("Counted cash in drawer"), "1234.5");
      await user.click(button("Close till"));
      await waitFor(() => expect(onClosed).toHaveBeenCalledOnce());
      expect(button("Closing...")).toBeDisabled();

      const row = (await shiftRows())[0]!;
      expect(row).toMatchObject({
        status: "closed",
        counted_cash: 1234.5,
        closing_note: null,
        closed_by: "CSH-0001",
        close_sync_status: "pending",
        open_sync_status: "pending",
      });
      expect(row.close_client_transaction_id).toMatch(uuid);
      expect(row.close_client_transaction_id).not.toBe(shift.id);

      setApiBaseUrl(server.url);
      expect(await runSyncPass(deviceCredentials(server.url))).toEqual({ networkOk: true });
      expect(server.requests().map((request) => request.method)).toEqual([
        "shift.open_shift",
        "expenses.record_expense",
        "expenses.record_expense",
        "shift.close_shift",
      ]);
      const closing = server.requests("shift.close_shift")[0]!.body as Record<string, unknown>;
      expect(closing).toMatchObject({
        client_transaction_id: row.close_client_transaction_id,
        counted_cash: 1234.5,
        closed_by: "CSH-0001",
        closing_time: row.closed_at,
      });
      expect(closing).not.toHaveProperty("closing_note");
    });

    it("a synced shift without expenses shows neither the warning nor the expenses row, and keeps the note", async () => {
      const user = userEvent.setup();
      const shift = await openShift();
      await markShiftOpenSynced(shift.id, "SHIFT-0001");
      show({ ...shift, openSyncStatus: "synced", serverName: "SHIFT-0001" }, null);
      expect(screen.getByText(/with 500.00 float\.$/)).toBeInTheDocument();
      await user.type(screen.getByLabelText("Counted cash in drawer"), "480");
      await user.type(screen.getByLabelText("Note (optional)"), "Short by 20 ");
      expect(screen.queryByText(NOT_SYNCED_TEXT)).not.toBeInTheDocument();
      expect(screen.queryByText(/Expenses recorded this shift/)).not.toBeInTheDocument();
      await user.click(button("Close till"));
      await waitFor(() => expect(onClosed).toHaveBeenCalledOnce());
      expect((await shiftRows())[0]).toMatchObject({ counted_cash: 480, closing_note: "Short by 20 " });
    });

    it("refuses a count that is not an amount with a message and leaves the shift open until it is put right", async () => {
      const user = userEvent.setup();
      const shift = await openShift();
      show(shift);
      const counted = screen.getByLabelText("Counted cash in drawer");
      await user.type(counted, "2,500");
      await user.click(button("Close till"));
      expect(screen.getByText(notAnAmount("2,500"))).toBeInTheDocument();
      expect(onClosed).not.toHaveBeenCalled();
      expect((await shiftRows())[0]).toMatchObject({ status: "open", close_sync_status: "not_closed" });

      await user.clear(counted);
      await user.type(counted, "0");
      await user.click(button("Close till"));
      await waitFor(() => expect(onClosed).toHaveBeenCalledOnce());
      expect((await shiftRows())[0]).toMatchObject({ status: "closed", counted_cash: 0 });
    });

    it("by keyboard: Enter in an empty count does nothing, Enter in the note closes; Escape goes back", async () => {
      const user = userEvent.setup();
      const shift = await openShift();
      const { unmount } = show(shift);
      expect(screen.getByLabelText("Counted cash in drawer")).toHaveFocus();
      await user.keyboard("{Enter}");
      await user.keyboard("{Escape}");
      expect(onCancel).toHaveBeenCalledOnce();
      unmount();

      show(shift);
      await user.keyboard("{Enter}");
      expect(onClosed).not.toHaveBeenCalled();
      await user.keyboard("5100{Tab}short 20{Enter}");
      await waitFor(() => expect(onClosed).toHaveBeenCalledOnce());
      expect((await shiftRows())[0]).toMatchObject({ status: "closed", counted_cash: 5100, closing_note: "short 20" });
      // While the closing is stored and after, Escape no longer leaves.
      await user.keyboard("{Escape}");
      expect(onCancel).toHaveBeenCalledOnce();
    });

    it("Back to till stores nothing; a failed store shows why, and a second press closes once", async () => {
      const user = userEvent.setup();
      const shift = await openShift();
      show(shift);
      await user.click(button("Back to till"));
      expect(onCancel).toHaveBeenCalledOnce();
      expect((await shiftRows())[0]!.status).toBe("open");

      vi.mocked(closeLocalShift).mockRejectedValueOnce("error returned from database: (code: 5) database is locked");
      await user.type(screen.getByLabelText("Counted cash in drawer"), "500");
      await user.click(button("Close till"));
      expect(
        await screen.findByText(
          "Couldn't close the till: The till couldn't save this. Try again; if it keeps happening, call support.",
        ),
      ).toBeInTheDocument();
      expect(onClosed).not.toHaveBeenCalled();

      const close = button("Close till");
      fireEvent.click(close);
      fireEvent.click(close);
      await waitFor(() => expect(onClosed).toHaveBeenCalledOnce());
      expect(vi.mocked(closeLocalShift)).toHaveBeenCalledTimes(2);
      expect((await shiftRows())[0]!.status).toBe("closed");
    });
  });
});
