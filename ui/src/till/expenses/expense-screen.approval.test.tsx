// One approval stores one expense, even when the approval panel reports it
// twice (a double press while the PIN is checked).
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { insertLocalExpense, listShiftExpenses, openLocalShift } from "@/data";
import { withShell } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { testCashier, testCredentials, testManager, UNREACHABLE_URL } from "@/till/returns/testing";
import { ExpenseScreen } from ".";

// A panel that reports its approval twice in a row.
vi.mock("@/access", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/access")>()),
  ManagerApprovalPanel: ({ onApproved }: { onApproved: (manager: typeof testManager) => void }) => (
    <button
      type="button"
      onClick={() => {
        onApproved(testManager);
        onApproved(testManager);
      }}
    >
      Approve twice
    </button>
  ),
}));

// A pass-through, so a test can make one store fail.
vi.mock("@/data", async (importOriginal) => {
  const real = await importOriginal<typeof import("@/data")>();
  return { ...real, insertLocalExpense: vi.fn(real.insertLocalExpense) };
});

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.scrollIntoView ??= () => {};
});

describe.skipIf(!shellBinaryBuilt())("ExpenseScreen approval", () => {
  withShell();
  beforeAll(() => setApiBaseUrl(UNREACHABLE_URL));
  afterAll(() => setApiBaseUrl("http://127.0.0.1:8000"));
  afterEach(() => cleanup());

  /** Fills the form for the shift and presses the panel's double approval. */
  async function recordWithDoubleApproval(localShiftId: string) {
    const user = userEvent.setup();
    render(
      <ExpenseScreen
        credentials={testCredentials}
        cashier={testCashier}
        currency={null}
        expenseCategories={["Transport"]}
        localShiftId={localShiftId}
        onClose={() => {}}
      />,
    );
    await user.click(screen.getByRole("combobox", { name: "Category" }));
    await user.click(await screen.findByRole("option", { name: "Transport" }));
    await user.type(screen.getByLabelText("Amount"), "40");
    await user.type(screen.getByLabelText("What was it for?"), "rider");
    await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
    await user.click(screen.getByRole("button", { name: "Approve twice" }));
  }

  it("stores one expense for one approval reported twice", async () => {
    const shift = await openLocalShift({
      cashierRecordName: "CSH-0002",
      cashierDisplayName: "Omar Farooq",
      openingFloat: 0,
    });
    await recordWithDoubleApproval(shift.id);
    expect(await screen.findByText("Expense recorded")).toBeInTheDocument();
    expect(await listShiftExpenses(shift.id)).toHaveLength(1);
  });

  it("an expense the till cannot store says so in a cashier's words and keeps the form", async () => {
    vi.mocked(insertLocalExpense).mockRejectedValueOnce(
      "error returned from database: (code: 13) database or disk is full",
    );
    await recordWithDoubleApproval("shift-1");
    expect(
      await screen.findByText(
        "Couldn't record the expense: The till's disk is full. Free some space on it (or call support), then try again.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByLabelText("What was it for?")).toHaveValue("rider");
    expect(screen.queryByText(/database/)).toBeNull();
  });
});
