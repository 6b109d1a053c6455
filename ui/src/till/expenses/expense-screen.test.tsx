// Recording an expense over the real shell and the business-server test double.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { listShiftExpenses, openLocalShift, type LocalShift } from "@/data";
import { clearTables, withShell } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { runSyncPass } from "@/sync";
import { startFakeServer, type FakeServer } from "../../../../tests/fake-server/server.mjs";
import {
  addTestManager,
  approveAsManager,
  MANAGER_PIN,
  testCashier,
  testCredentials,
  testManager,
  UNREACHABLE_URL,
} from "@/till/returns/testing";
import { ExpenseScreen, MISSING_FIELDS_TEXT } from ".";

// Radix Select reaches for pointer capture and scrolling, which jsdom lacks.
beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

async function chooseCategory(user: UserEvent, name: string) {
  await user.click(screen.getByRole("combobox", { name: "Category" }));
  await user.click(await screen.findByRole("option", { name }));
}

describe.skipIf(!shellBinaryBuilt())("ExpenseScreen", () => {
  withShell();
  let server: FakeServer;
  let shift: LocalShift;
  const onClose = vi.fn();
  let user: UserEvent;

  beforeAll(async () => {
    server = await startFakeServer();
    await addTestManager();
  });
  afterAll(async () => {
    await server.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(async () => {
    await clearTables("local_expenses", "local_shifts");
    server.reset();
    setApiBaseUrl(server.url);
    shift = await openLocalShift({
      cashierRecordName: "CSH-0002",
      cashierDisplayName: "Omar Farooq",
      openingFloat: 500,
    });
    onClose.mockClear();
    user = userEvent.setup();
    render(
      <ExpenseScreen
        credentials={testCredentials}
        cashier={testCashier}
        currency="PKR"
        expenseCategories={["Utilities", "Supplies", "Transport"]}
        localShiftId={shift.id}
        onClose={onClose}
      />,
    );
  });
  afterEach(() => cleanup());

  it.each([
    ["no category", null, "5", "rider"],
    ["an empty amount", "Transport", "", "rider"],
    ["a lone point", "Transport", ".", "rider"],
    ["an amount of 0", "Transport", "0", "rider"],
    ["a blank description", "Transport", "5", "   "],
  ])("refuses %s with one message", async (_case, category, amount, description) => {
    if (category) await chooseCategory(user, category);
    if (amount) await user.type(screen.getByLabelText("Amount"), amount);
    await user.type(screen.getByLabelText("What was it for?"), description);
    await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
    expect(screen.getByText(MISSING_FIELDS_TEXT)).toBeInTheDocument();
    expect(screen.queryByText("Manager approval needed")).not.toBeInTheDocument();
  });

  it("records an expense offline against the open shift; the outbox sends it once the server is back", async () => {
    setApiBaseUrl(UNREACHABLE_URL);
    await chooseCategory(user, "Transport");
    await user.type(screen.getByLabelText("Amount"), "12.3x4x56");
    expect(screen.getByLabelText("Amount")).toHaveValue("12.3456");
    await user.type(screen.getByLabelText("What was it for?"), "  delivery rider ");
    // Money has two decimals at most: more are refused, not rounded.
    await user.type(screen.getByLabelText("Amount"), "{Enter}");
    expect(screen.getByText(/"12.3456" isn't an amount/)).toBeInTheDocument();
    await user.type(screen.getByLabelText("Amount"), "{Backspace}{Backspace}{Enter}");
    expect(
      await screen.findByText("Recording an expense requires a manager's sign-off - real cash is leaving the drawer."),
    ).toBeInTheDocument();

    // Cancel keeps what was typed.
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByLabelText("What was it for?")).toHaveValue("  delivery rider ");
    await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
    await approveAsManager(user);

    expect(await screen.findByText("Expense recorded")).toBeInTheDocument();
    expect(screen.getByText("PKR 12.34")).toBeInTheDocument();
    const [stored, ...others] = await listShiftExpenses(shift.id);
    expect(others).toEqual([]);
    expect(stored).toMatchObject({
      localShiftId: shift.id,
      cashierRecordName: "CSH-0002",
      approvedByRecordName: "CSH-0001",
      category: "Transport",
      amount: 12.34,
      description: "delivery rider",
      syncStatus: "pending",
    });
    expect(stored!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    setApiBaseUrl(server.url);
    await runSyncPass(testCredentials);
    await waitFor(async () => expect((await listShiftExpenses(shift.id))[0]?.syncStatus).toBe("synced"));
    const [sent] = server.requests("expenses.record_expense");
    expect(sent!.body).toEqual({
      client_transaction_id: stored!.id,
      shift: "POS-SHIFT-0001",
      cashier: "CSH-0002",
      approved_by: "CSH-0001",
      category: "Transport",
      amount: 12.34,
      description: "delivery rider",
      expense_time: stored!.recordedAt,
    });

    // Record another: a fresh form and a fresh approval.
    await user.click(screen.getByRole("button", { name: "Record another" }));
    expect(screen.getByLabelText("Amount")).toHaveValue("");
    expect(screen.getByLabelText("What was it for?")).toHaveValue("");
    expect(screen.getByRole("combobox", { name: "Category" })).toHaveTextContent("Select a category...");
    await user.click(screen.getByRole("button", { name: "Back to till" }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("by keyboard: Enter in the description goes on, the manager's PIN field has the focus, Escape steps back", async () => {
    // Escape with the category list open closes the list only.
    await user.click(screen.getByRole("combobox", { name: "Category" }));
    await screen.findByRole("option", { name: "Supplies" });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("option", { name: "Supplies" })).toBeNull());
    expect(onClose).not.toHaveBeenCalled();
    await chooseCategory(user, "Supplies");
    await user.type(screen.getByLabelText("Amount"), "20");
    await user.type(screen.getByLabelText("What was it for?"), "tape{Enter}");

    // The approval: the PIN field is ready to type in; Escape cancels to the form, fields kept.
    await waitFor(async () => expect(await screen.findByLabelText(`PIN of ${testManager.displayName}`)).toHaveFocus());
    await user.keyboard("{Escape}");
    expect(screen.getByLabelText("What was it for?")).toHaveValue("tape");
    expect(onClose).not.toHaveBeenCalled();

    await user.type(screen.getByLabelText("Amount"), "{Enter}");
    // The managers are read afresh each time the panel shows.
    await waitFor(async () => expect(await screen.findByLabelText(`PIN of ${testManager.displayName}`)).toHaveFocus());
    await user.keyboard(`${MANAGER_PIN}{Enter}`);
    expect(await screen.findByText("Expense recorded")).toBeInTheDocument();
    expect(await listShiftExpenses(shift.id)).toHaveLength(1);
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("sends the stored expense at once when the server is there", async () => {
    await chooseCategory(user, "Supplies");
    await user.click(screen.getByRole("button", { name: "5" }));
    await user.click(screen.getByRole("button", { name: "." }));
    await user.click(screen.getByRole("button", { name: "5" }));
    await user.type(screen.getByLabelText("What was it for?"), "tape");
    await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
    await approveAsManager(user);
    await screen.findByText("Expense recorded");
    await waitFor(() => expect(server.state.expenses).toHaveLength(1));
    expect(server.state.expenses[0]).toMatchObject({ amount: 5.5, category: "Supplies", description: "tape" });
  });
});
