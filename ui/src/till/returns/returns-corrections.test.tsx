// Returns and corrections over the real shell (SQL, cashier store) and the
// business-server test double.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { getDb, type PaymentMethod } from "@/data";
import { clearTables, rowsOf, withShell } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { seedAuthHeader, startFakeServer, type FakeServer } from "../../../../tests/fake-server/server.mjs";
import { ReturnsCorrections } from "./returns-corrections";
import { addTestManager, approveAsManager, testCashier, testCredentials, UNREACHABLE_URL } from "./testing";

const paymentMethods: PaymentMethod[] = [
  { mode_of_payment: "Cash", default: true },
  { mode_of_payment: "Card", default: false },
];
const taxTemplate = { name: "Sales Tax 5%", rows: [{ rate: 5 }] };

interface AuditRow {
  client_transaction_id: string;
  action: string;
  payload: string;
  status: string;
  created_at: string;
  completed_at: string | null;
  error_message: string | null;
}

const auditRows = () => rowsOf<AuditRow>("SELECT * FROM device_actions ORDER BY created_at, rowid");

// Makes the till fail to mark an audit row completed: the server has then
// booked the operation but the till never learns it, as when an answer is lost.
async function failCompletionMarks(on: boolean) {
  const db = await getDb();
  await db.execute(
    on
      ? "CREATE TRIGGER refuse_completion BEFORE UPDATE OF status ON device_actions WHEN NEW.status = 'completed' BEGIN SELECT RAISE(ABORT, 'disk full'); END"
      : "DROP TRIGGER IF EXISTS refuse_completion",
  );
}

describe.skipIf(!shellBinaryBuilt())("ReturnsCorrections", () => {
  withShell();
  let server: FakeServer;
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
    await failCompletionMarks(false);
    await clearTables("device_actions");
    server.reset();
    setApiBaseUrl(server.url);
    onClose.mockClear();
    user = userEvent.setup();
  });
  afterEach(() => cleanup());

  function show(methods: PaymentMethod[] = paymentMethods) {
    render(
      <ReturnsCorrections
        credentials={testCredentials}
        cashier={testCashier}
        currency="PKR"
        paymentMethods={methods}
        taxTemplate={taxTemplate}
        onClose={onClose}
      />,
    );
  }

  async function lookUp(invoice = "SINV-0001") {
    const field = screen.getByPlaceholderText("Invoice number");
    await user.clear(field);
    await user.type(field, `  ${invoice} {Enter}`);
  }

  /** Calls the server as the seed till, outside the screen; answers the `message` member. */
  async function callServer(method: string, body: object): Promise<Record<string, string>> {
    const response = await fetch(`${server.url}/api/method/${method}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: seedAuthHeader() },
      body: JSON.stringify(body),
    });
    return ((await response.json()) as { message: Record<string, string> }).message;
  }

  /** A sale booked by the server from its body, in a shift of its own; answers its invoice name. */
  async function sellOnServer(sale: object): Promise<string> {
    const { name } = await callServer("shift.open_shift", {
      client_transaction_id: crypto.randomUUID(),
      cashier: "CSH-0002",
      opening_float: 0,
      opening_time: "2025-03-07T09:00:00Z",
    });
    const answer = await callServer("sales.complete_sale", {
      client_transaction_id: crypto.randomUUID(),
      posting_date: "2025-03-07",
      posting_time: "10:00:00",
      cashier: "CSH-0002",
      shift: name,
      ...sale,
    });
    return answer.sales_invoice!;
  }

  async function openSale() {
    show();
    await lookUp();
    await screen.findByText("2025-03-01 · PKR 4320.00 total");
  }

  it("looks a sale up: offline, refused, then found with its lines", async () => {
    show();
    expect(screen.getByRole("button", { name: "Find sale" })).toBeDisabled();

    setApiBaseUrl(UNREACHABLE_URL);
    await lookUp();
    expect(await screen.findByText("Couldn't reach the server.")).toBeInTheDocument();

    setApiBaseUrl(server.url);
    await lookUp("SINV-9999");
    expect(await screen.findByText("Sales Invoice SINV-9999 not found")).toBeInTheDocument();

    await lookUp();
    expect(await screen.findByText("SINV-0001")).toBeInTheDocument();
    expect(screen.getByText("Sold 2 × PKR 1850.00")).toBeInTheDocument();
    expect(screen.getByText("Sold 1 × PKR 620.00")).toBeInTheDocument();
    expect(server.requests("returns.find_returnable_sale").map((r) => r.body)).toEqual([
      { query: "SINV-9999" },
      { query: "SINV-0001" },
    ]);

    // Quantities are held to what may still be returned; nothing selected asks for no approval.
    const rice = screen.getByLabelText("Return quantity of Basmati Rice 5kg");
    await user.type(rice, "5");
    expect(rice).toHaveValue(2);
    await user.clear(rice);
    await user.click(screen.getByRole("button", { name: "Process return" }));
    expect(screen.getByText("Select at least one item to return.")).toBeInTheDocument();
    expect(screen.queryByText("Manager approval needed")).not.toBeInTheDocument();
  });

  it("a line returned in full has no field, and one partly returned says how much went back", async () => {
    server.state.returns.push(
      { return_against: "SINV-0001", lines: [{ item_code: "RICE-5KG", qty: 2 }] },
      { return_against: "SINV-0001", lines: [{ item_code: "OIL-1L", qty: 0.5 }] },
    );
    await openSale();
    expect(screen.getByText("Sold 2 × PKR 1850.00 · 2 already returned")).toBeInTheDocument();
    expect(screen.getByText("Fully returned")).toBeInTheDocument();
    expect(screen.queryByLabelText("Return quantity of Basmati Rice 5kg")).not.toBeInTheDocument();
    expect(screen.getByText("Sold 1 × PKR 620.00 · 0.5 already returned")).toBeInTheDocument();
    const oil = screen.getByLabelText("Return quantity of Cooking Oil 1L");
    await user.type(oil, "-1");
    expect(oil).toHaveValue(null);
    await user.clear(oil);
    await user.type(oil, "0.25");
    expect(oil).toHaveValue(0.25);
    expect(screen.getByTestId("estimated-refund")).toHaveTextContent("PKR 155.00");
  });

  it("returns a line with a refund of what was paid, and a retry keeps the id", async () => {
    await openSale();
    await user.type(screen.getByLabelText("Return quantity of Basmati Rice 5kg"), "1");
    await user.type(screen.getByLabelText("Reason (optional)"), "  torn bag ");
    // SINV-0001 was charged 4320 for 4320 of lines: no tax to give back even
    // though the till's template now adds 5%.
    expect(screen.getByTestId("estimated-refund")).toHaveTextContent("PKR 1850.00");

    await user.click(screen.getByRole("button", { name: "Process return" }));
    expect(await screen.findByText("Every return requires a manager's sign-off.")).toBeInTheDocument();
    await approveAsManager(user);
    expect(await screen.findByText("Approved by Ayesha Khan · PKR 1850.00")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Card" }));

    // First try: no server.
    setApiBaseUrl(UNREACHABLE_URL);
    await user.click(screen.getByRole("button", { name: "Complete return" }));
    expect(await screen.findByText("Couldn't reach the server.")).toBeInTheDocument();
    let [row] = await auditRows();
    expect(row).toMatchObject({
      action: "process_return",
      status: "failed",
      error_message: "Couldn't reach the server.",
    });

    // Second try: refused by the server.
    setApiBaseUrl(server.url);
    server.refuse("returns.process_return", "Return window has closed", { times: 1 });
    await user.click(screen.getByRole("button", { name: "Complete return" }));
    expect(await screen.findByText("Return window has closed")).toBeInTheDocument();
    expect(await auditRows()).toEqual([
      expect.objectContaining({
        client_transaction_id: row!.client_transaction_id,
        status: "failed",
        error_message: "Return window has closed",
      }),
    ]);

    // Third try goes through, with the same id.
    await user.click(screen.getByRole("button", { name: "Complete return" }));
    expect(await screen.findByText("Return complete")).toBeInTheDocument();
    expect(screen.getByText("PKR 1850.00")).toBeInTheDocument();
    expect(screen.getByText("Against SINV-0001")).toBeInTheDocument();

    const sent = server.requests("returns.process_return");
    expect(sent.map((r) => r.outcome)).toEqual(["refused", "ok"]);
    const body = sent[1]!.body as Record<string, unknown>;
    expect(Object.keys(body)).toEqual([
      "client_transaction_id",
      "original_invoice",
      "posting_date",
      "posting_time",
      "cashier",
      "lines",
      "refund_payments",
      "approved_by",
      "reason",
    ]);
    expect(body).toMatchObject({
      client_transaction_id: row!.client_transaction_id,
      original_invoice: "SINV-0001",
      cashier: "CSH-0002",
      lines: [{ item_code: "RICE-5KG", qty: 1 }],
      refund_payments: [{ mode_of_payment: "Card", amount: 1850 }],
      approved_by: "CSH-0001",
      reason: "torn bag",
    });
    expect(server.state.returns).toHaveLength(1);

    [row] = await auditRows();
    expect(row).toMatchObject({ status: "completed", error_message: null });
    expect(row!.completed_at).not.toBeNull();
    expect(row!.payload).toBe(
      JSON.stringify({
        original_invoice: "SINV-0001",
        lines: [{ item_code: "RICE-5KG", qty: 1 }],
        refund_payments: [{ mode_of_payment: "Card", amount: 1850 }],
        approved_by: "CSH-0001",
      }),
    );
    await user.click(screen.getByRole("button", { name: "Back to till" }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("Back from the refund view drops the id; a new approval gives a new one, and a blank reason is left out", async () => {
    await openSale();
    await user.type(screen.getByLabelText("Return quantity of Cooking Oil 1L"), "1");
    await user.click(screen.getByRole("button", { name: "Process return" }));
    await approveAsManager(user);
    await screen.findByText("Refund method");
    setApiBaseUrl(UNREACHABLE_URL);
    await user.click(screen.getByRole("button", { name: "Complete return" }));
    await screen.findByText("Couldn't reach the server.");
    await user.click(screen.getByRole("button", { name: "Back" }));

    setApiBaseUrl(server.url);
    await user.click(screen.getByRole("button", { name: "Process return" }));
    await approveAsManager(user);
    await user.click(await screen.findByRole("button", { name: "Complete return" }));
    await screen.findByText("Return complete");

    const rows = await auditRows();
    expect(rows.map((row) => row.status)).toEqual(["failed", "completed"]);
    expect(rows[0]!.client_transaction_id).not.toBe(rows[1]!.client_transaction_id);
    const [sent] = server.requests("returns.process_return");
    expect(sent!.body).not.toHaveProperty("reason");
    expect(sent!.body).toMatchObject({ refund_payments: [{ mode_of_payment: "Cash", amount: 620 }] });
  });

  it("a void whose answer is lost is retried with the same id and booked once", async () => {
    await openSale();
    await failCompletionMarks(true);
    await user.click(screen.getByRole("button", { name: "Void this sale" }));
    const continueButton = screen.getByRole("button", { name: "Continue to manager approval" });
    expect(continueButton).toBeDisabled();
    await user.type(screen.getByLabelText("Reason"), "  rung up twice ");
    await user.click(continueButton);
    expect(await screen.findByText("Voiding a sale requires a manager's sign-off.")).toBeInTheDocument();
    await approveAsManager(user);
    // The server booked it; the till could not mark its row, so it knows nothing.
    expect(await screen.findByText("Couldn't reach the server.")).toBeInTheDocument();
    expect(screen.getByText("SINV-0001")).toBeInTheDocument();
    expect(server.state.corrections).toHaveLength(1);

    await failCompletionMarks(false);
    await user.click(screen.getByRole("button", { name: "Void this sale" }));
    expect(screen.getByLabelText("Reason")).toHaveValue("");
    await user.type(screen.getByLabelText("Reason"), "rung up twice");
    await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
    await approveAsManager(user);
    expect(await screen.findByText("Sale voided")).toBeInTheDocument();
    expect(screen.getByText("Against SINV-0001")).toBeInTheDocument();

    const sent = server.requests("corrections.void_sale");
    expect(sent.map((r) => r.outcome)).toEqual(["ok", "repeat"]);
    const [first, second] = sent.map((r) => r.body as Record<string, unknown>);
    expect(second!.client_transaction_id).toBe(first!.client_transaction_id);
    expect(Object.keys(first!)).toEqual([
      "client_transaction_id",
      "original_invoice",
      "cashier",
      "approved_by",
      "reason",
    ]);
    expect(first).toMatchObject({
      original_invoice: "SINV-0001",
      cashier: "CSH-0002",
      approved_by: "CSH-0001",
      reason: "rung up twice",
    });
    expect(server.state.corrections).toHaveLength(1);

    const rows = await auditRows();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ action: "void_sale", status: "completed", error_message: null });
    expect(rows[0]!.payload).toBe(
      JSON.stringify({
        intent: { kind: "void", reason: "rung up twice" },
        original_invoice: "SINV-0001",
        approved_by: "CSH-0001",
      }),
    );
  });

  it("payment fixes: a changed attempt gets a new id, a repeated one keeps it", async () => {
    await openSale();
    await user.click(screen.getByRole("button", { name: "Fix payment method" }));
    expect(screen.getByRole("button", { name: "Cash (PKR 4320.00)" })).toHaveAttribute("data-variant", "default");
    expect(screen.queryByRole("button", { name: "Cash" })).not.toBeInTheDocument();
    const amount = screen.getByLabelText("Amount");
    expect(amount).toHaveValue(4320);
    const continueButton = screen.getByRole("button", { name: "Continue to manager approval" });
    expect(continueButton).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Card" }));
    expect(continueButton).toBeEnabled();
    await user.clear(amount);
    await user.type(amount, "5000");
    expect(continueButton).toBeDisabled();
    await user.clear(amount);
    await user.type(amount, "1000");

    server.refuse("corrections.correct_payment_method", "Period is closed", { times: 2 });
    await user.click(continueButton);
    expect(await screen.findByText("Correcting a payment method requires a manager's sign-off.")).toBeInTheDocument();
    await approveAsManager(user);
    expect(await screen.findByText("Period is closed")).toBeInTheDocument();

    // Another amount: another correction, another id.
    async function fixAgain(amountText: string, reason = "") {
      await user.click(screen.getByRole("button", { name: "Fix payment method" }));
      await user.click(screen.getByRole("button", { name: "Card" }));
      await user.clear(screen.getByLabelText("Amount"));
      await user.type(screen.getByLabelText("Amount"), amountText);
      if (reason) await user.type(screen.getByLabelText("Reason (optional)"), reason);
      await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
      await approveAsManager(user);
    }
    await fixAgain("1200");
    await screen.findByText("Period is closed");
    // The first attempt again: its id comes back, and this time it is booked.
    await fixAgain("1000");
    expect(await screen.findByText("Payment method corrected")).toBeInTheDocument();
    expect(screen.getByText(/^Journal entry JV-/)).toBeInTheDocument();

    const ids = server
      .requests("corrections.correct_payment_method")
      .map((r) => (r.body as { client_transaction_id: string }).client_transaction_id);
    expect(ids).toHaveLength(3);
    expect(ids[1]).not.toBe(ids[0]);
    expect(ids[2]).toBe(ids[0]);
    const last = server.requests("corrections.correct_payment_method")[2]!.body as Record<string, unknown>;
    expect(Object.keys(last)).toEqual([
      "client_transaction_id",
      "original_invoice",
      "cashier",
      "approved_by",
      "wrong_mode_of_payment",
      "correct_mode_of_payment",
      "amount",
    ]);
    expect(last).toMatchObject({ wrong_mode_of_payment: "Cash", correct_mode_of_payment: "Card", amount: 1000 });

    // The retry wrote its row afresh, so it now sorts last.
    const rows = await auditRows();
    expect(rows.map((row) => [row.client_transaction_id, row.status])).toEqual([
      [ids[1], "failed"],
      [ids[0], "completed"],
    ]);
    expect(rows[0]!.error_message).toBe("Period is closed");
    expect(JSON.parse(rows[1]!.payload)).toEqual({
      intent: { kind: "payment-fix", wrongMode: "Cash", correctMode: "Card", amount: 1000, reason: "" },
      original_invoice: "SINV-0001",
      approved_by: "CSH-0001",
    });
  });

  it("a payment fix offers what the sale kept after the change, and says why it can't go on", async () => {
    // Total 1589.44 (1513.75 and 5% tax), 2000 tendered in cash, 410.56 given back.
    const invoice = await sellOnServer({
      items: [{ item_code: "GIFT-WRAP", qty: 1, rate: 1513.75 }],
      payments: [{ mode_of_payment: "Cash", amount: 2000 }],
    });
    show();
    await lookUp(invoice);
    await user.click(await screen.findByRole("button", { name: "Fix payment method" }));
    expect(screen.getByRole("button", { name: "Cash (PKR 1589.44)" })).toHaveAttribute("data-variant", "default");
    const amount = screen.getByLabelText("Amount");
    expect(amount).toHaveValue(1589.44);
    const continueButton = screen.getByRole("button", { name: "Continue to manager approval" });
    expect(continueButton).toBeDisabled();
    expect(continueButton).toHaveAccessibleDescription("Choose how the customer actually paid.");

    await user.click(screen.getByRole("button", { name: "Card" }));
    expect(continueButton).toBeEnabled();
    await user.clear(amount);
    await user.type(amount, "2000{Enter}");
    expect(continueButton).toBeDisabled();
    expect(continueButton).toHaveAccessibleDescription(
      "At most PKR 1589.44 can move: what the sale kept on Cash, after any change given.",
    );
    await user.clear(amount);
    expect(continueButton).toHaveAccessibleDescription("Enter the amount to move.");
    expect(screen.queryByText("Manager approval needed")).not.toBeInTheDocument();

    // Enter in the reason goes on, as the button does.
    await user.type(amount, "1589.44");
    await user.type(screen.getByLabelText("Reason (optional)"), "paid by card{Enter}");
    await approveAsManager(user);
    expect(await screen.findByText("Payment method corrected")).toBeInTheDocument();
    expect(server.requests("corrections.correct_payment_method")[0]!.body).toMatchObject({
      wrong_mode_of_payment: "Cash",
      correct_mode_of_payment: "Card",
      amount: 1589.44,
    });
  });

  it("the server refuses to move more than the sale kept", async () => {
    const invoice = await sellOnServer({
      items: [{ item_code: "GIFT-WRAP", qty: 1, rate: 1513.75 }],
      payments: [{ mode_of_payment: "Cash", amount: 2000 }],
    });
    const body = {
      original_invoice: invoice,
      cashier: "CSH-0002",
      approved_by: "CSH-0001",
      wrong_mode_of_payment: "Cash",
      correct_mode_of_payment: "Card",
    };
    const over = await fetch(`${server.url}/api/method/corrections.correct_payment_method`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: seedAuthHeader() },
      body: JSON.stringify({ ...body, client_transaction_id: "fix-1", amount: 1589.45 }),
    });
    expect(over.status).toBe(417);
    expect(
      await callServer("corrections.correct_payment_method", {
        ...body,
        client_transaction_id: "fix-2",
        amount: 1589.44,
      }),
    ).toHaveProperty("correction");
  });

  it("a return of a discounted, taxed sale refunds what the server books for it", async () => {
    // 2470 of lines, 7% off, then 5% tax: 2411.96.
    const invoice = await sellOnServer({
      items: [
        { item_code: "RICE-5KG", qty: 1, rate: 1850 },
        { item_code: "OIL-1L", qty: 1, rate: 620 },
      ],
      additional_discount_percentage: 7,
      payments: [{ mode_of_payment: "Cash", amount: 2500 }],
    });
    show();
    await lookUp(invoice);
    await user.type(await screen.findByLabelText("Return quantity of Cooking Oil 1L"), "1");
    expect(screen.getByTestId("estimated-refund")).toHaveTextContent("PKR 605.43");
    await user.click(screen.getByRole("button", { name: "Process return" }));
    await approveAsManager(user);
    await user.click(await screen.findByRole("button", { name: "Complete return" }));
    expect(await screen.findByText("Return complete")).toBeInTheDocument();
    expect(screen.getByText("PKR 605.43")).toBeInTheDocument();

    const [sent] = server.requests("returns.process_return");
    const refunded = (sent!.body as { refund_payments: Array<{ amount: number }> }).refund_payments[0]!.amount;
    const booked = server.state.returns[0] as { grand_total: number };
    expect(booked.grand_total).toBe(-605.43);
    expect(refunded).toBeCloseTo(605.43, 2);
  });

  it("Enter in the void's reason goes on to the approval, and does nothing while it is blank", async () => {
    await openSale();
    await user.click(screen.getByRole("button", { name: "Void this sale" }));
    const reason = screen.getByLabelText("Reason");
    expect(reason).toHaveFocus();
    await user.type(reason, "   {Enter}");
    expect(screen.queryByText("Manager approval needed")).not.toBeInTheDocument();
    await user.type(reason, "duplicate{Enter}");
    expect(await screen.findByText("Voiding a sale requires a manager's sign-off.")).toBeInTheDocument();
  });

  it("Escape steps back one view at a time, keeping what was typed, and then leaves", async () => {
    await openSale();
    await user.click(screen.getByRole("button", { name: "Void this sale" }));
    await user.type(screen.getByLabelText("Reason"), "duplicate");
    await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
    expect(await screen.findByText("Manager approval needed")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.getByLabelText("Reason")).toHaveValue("duplicate");
    await user.keyboard("{Escape}");
    expect(screen.getByText("2025-03-01 · PKR 4320.00 total")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.getByPlaceholderText("Invoice number")).toHaveValue("  SINV-0001 ");
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(server.requests("corrections.void_sale")).toEqual([]);
  });

  it("cancelling an approval goes back to the form with what was typed", async () => {
    await openSale();
    await user.click(screen.getByRole("button", { name: "Void this sale" }));
    await user.type(screen.getByLabelText("Reason"), "duplicate");
    await user.click(screen.getByRole("button", { name: "Continue to manager approval" }));
    await user.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(screen.getByLabelText("Reason")).toHaveValue("duplicate");
    await user.click(screen.getByRole("button", { name: "Back" }));
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByPlaceholderText("Invoice number")).toHaveValue("  SINV-0001 ");
    await waitFor(() => expect(server.requests("corrections.void_sale")).toEqual([]));
  });
});
