// The checkout over the real shell (catalog.db, printer commands), the
// business-server test double and a loopback printer.
import "@testing-library/jest-dom/vitest";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl, type PaymentMethod, type TaxTemplate } from "@/api";
import { setCashierPin } from "@/access";
import { openLocalShift, type LocalShift } from "@/data";
import { clearTables, insertQueuedSale, rowsOf } from "@/data/testing";
import { printReceipt, savePrinterSettings, type ReceiptSnapshot } from "@/printing";
import { closedPort, startPrinterListener, type PrinterListener } from "@/printing/printer-listener.testing";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { recordSale, runSyncPass } from "@/sync";
import { startFakeServer, type FakeServer } from "../../../../tests/fake-server/server.mjs";
import type { CartLine } from "../cart";
import { CheckoutFlow, type CheckoutFlowProps } from "./checkout-flow";
import { DRAWER_SHUT_TEXT, HELD_BY_OPENING_TEXT, OFFLINE_TEXT, SERVER_SLOW_TEXT } from "./result-view";
import { CUSTOMER_UNCHECKED_TEXT } from "./summary-view";
import { cashier, deviceCredentials, endsWithDrawerPulse, giftWrap, manager } from "./testing";

// Pass-throughs, so a test can count calls or make one call fail.
vi.mock("@/sync", async (importOriginal) => {
  const real = await importOriginal<typeof import("@/sync")>();
  return { ...real, recordSale: vi.fn(real.recordSale) };
});
vi.mock("@/printing", async (importOriginal) => {
  const real = await importOriginal<typeof import("@/printing")>();
  return { ...real, printReceipt: vi.fn(real.printReceipt) };
});

// Recording runs a pass over real HTTP and prints over a real socket: on a
// busy machine that takes longer than the library's one-second wait.
const paymentMethods: PaymentMethod[] = [
  { mode_of_payment: "Card", default: false },
  { mode_of_payment: "Cash", default: true },
];
const fivePercent: TaxTemplate = { rows: [{ rate: 5 }] };

function line(price: number, qty: number, discountPercentage = 0): CartLine {
  return { item: giftWrap(price), qty, discountPercentage };
}

interface StoredSale {
  client_transaction_id: string;
  status: string;
  payload: string;
  receipt_snapshot: string;
}

async function storedSales() {
  const rows = await rowsOf<StoredSale>(
    "SELECT client_transaction_id, status, payload, receipt_snapshot FROM sales ORDER BY created_at",
  );
  return rows.map((row) => ({
    id: row.client_transaction_id,
    status: row.status,
    payload: JSON.parse(row.payload) as Record<string, unknown>,
    snapshot: JSON.parse(row.receipt_snapshot) as ReceiptSnapshot,
  }));
}

describe.skipIf(!shellBinaryBuilt())("CheckoutFlow", () => {
  let shell: StdioShell;
  let server: FakeServer;
  let printer: PrinterListener;
  let shift: LocalShift;
  let unreachableUrl: string;
  const onClose = vi.fn();
  const onCompleted = vi.fn();

  beforeAll(async () => {
    shell = startStdioShell();
    server = await startFakeServer();
    unreachableUrl = `http://127.0.0.1:${await closedPort()}`;
    await setCashierPin({ ...manager, posProfile: "Main Street", pin: "2468" });
  });
  afterAll(async () => {
    await server.stop();
    await shell.stop();
  });
  beforeEach(async () => {
    // A printer of its own per test, so no job of an earlier test is left over.
    printer = await startPrinterListener();
    await clearTables("sales", "local_expenses", "local_shifts");
    server.reset();
    setApiBaseUrl(server.url);
    await savePrinterSettings({
      connection: { kind: "network", host: "127.0.0.1", port: printer.port },
      width: 48,
      openDrawerOnSale: false,
    });
    shift = await openLocalShift({
      cashierRecordName: "CSH-0002",
      cashierDisplayName: "Omar Farooq",
      openingFloat: 500,
    });
    onClose.mockReset();
    onCompleted.mockReset();
    vi.mocked(recordSale).mockClear();
    vi.mocked(printReceipt).mockClear();
  });
  afterEach(async () => {
    cleanup();
    vi.useRealTimers();
    await printer.close();
  });

  function props(cart: CartLine[], overrides: Partial<CheckoutFlowProps> = {}): CheckoutFlowProps {
    return {
      cart,
      subtotal: cart.reduce(
        (sum, entry) => sum + (entry.item.price ?? 0) * (1 - entry.discountPercentage / 100) * entry.qty,
        0,
      ),
      outletName: "Quorvanta Demo Store",
      currency: "PKR",
      paymentMethods,
      taxTemplate: fivePercent,
      receiptConfig: null,
      credentials: deviceCredentials(server.url),
      cashier,
      quotation: null,
      localShiftId: shift.id,
      onClose,
      onCompleted,
      ...overrides,
    };
  }

  function show(cart: CartLine[], overrides: Partial<CheckoutFlowProps> = {}) {
    const user = userEvent.setup();
    const view = render(<CheckoutFlow {...props(cart, overrides)} />);
    return { user, view };
  }

  const button = (name: string) => screen.getByRole("button", { name });
  const rowOf = (label: string) => screen.getByText(label).parentElement!;

  it("records a cash sale with change to the cent, syncs it and prints with the drawer pulse; copies leave the drawer shut", async () => {
    const { user } = show([line(33.33, 3)]);
    expect(screen.getByText("Checkout")).toBeInTheDocument();
    expect(screen.getByText("1 item(s)")).toBeInTheDocument();
    expect(rowOf("Estimated total")).toHaveTextContent("PKR 104.99");

    await user.click(button("Continue to payment"));
    expect(screen.getByText("Total due: PKR 104.99")).toBeInTheDocument();
    expect(button("Cash")).toHaveAttribute("data-variant", "default");
    expect(button("Confirm sale")).toBeDisabled();
    await user.type(screen.getByLabelText("Amount received"), "110");
    expect(rowOf("Change due")).toHaveTextContent("PKR 5.01");
    await user.click(button("Confirm sale"));

    expect(await screen.findByText("Sale complete")).toBeInTheDocument();
    const sale = (await storedSales())[0]!;
    expect(sale.status).toBe("synced");
    const invoice = server.state.sales.find((entry) => entry.client_transaction_id === sale.id)!
      .sales_invoice as string;
    expect(screen.getByText(`Invoice ${invoice} · PKR 104.99`)).toBeInTheDocument();

    // The body the server got: the stored payload unchanged, plus the shift.
    const body = server.requests("sales.complete_sale")[0]!.body as Record<string, unknown>;
    expect(Object.keys(body)).toEqual([
      "client_transaction_id",
      "posting_date",
      "posting_time",
      "cashier",
      "items",
      "payments",
      "shift",
    ]);
    expect(body).toMatchObject({
      client_transaction_id: sale.id,
      cashier: "CSH-0002",
      items: [{ item_code: "GIFT-WRAP", qty: 3, rate: 33.33, discount_percentage: 0 }],
      payments: [{ mode_of_payment: "Cash", amount: 110 }],
    });
    expect(sale.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(sale.snapshot).toMatchObject({ change: 5.01, balanceDue: 0, amountPaid: 110, invoiceNumber: invoice });
    expect(sale.snapshot.config?.shopName).toBe("Quorvanta Demo Store");

    const receipt = await printer.nextJob();
    expect(receipt.toString()).toContain(invoice);
    expect(receipt.toString()).toContain("Change");
    expect(endsWithDrawerPulse(receipt)).toBe(true);

    await user.click(button("Print another copy"));
    const copy = await printer.nextJob();
    expect(copy.toString()).toContain("*** REPRINT ***");
    expect(copy.toString()).toContain(invoice);
    expect(endsWithDrawerPulse(copy)).toBe(false);

    await user.click(button("New sale"));
    await user.click(button("New sale"));
    expect(onCompleted.mock.calls).toEqual([[true]]);
  });

  it("by keyboard alone: Enter goes on and confirms, Escape steps back, and Enter after the sale starts the next", async () => {
    const { user } = show([line(50, 2)]);
    expect(button("Continue to payment")).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.getByLabelText("Amount received")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(button("Continue to payment")).toHaveFocus();
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard("{Enter}");
    await user.keyboard("200{Enter}");
    expect(await screen.findByText("Sale complete")).toBeInTheDocument();
    // Once recorded, the sale has no way back: Escape leaves the result as it is.
    await user.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    expect(button("New sale")).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(onCompleted.mock.calls).toEqual([[true]]);
    expect(await storedSales()).toHaveLength(1);
  });

  it("Escape steps back one view at a time through the manager's approval, the summary and back to the cart", async () => {
    const { user } = show([line(50, 2)]);
    await user.click(button("Add whole-sale discount (manager)"));
    expect(await screen.findByText("Manager approval needed")).toBeInTheDocument();
    // The approval's own second view: Escape leads back to its first, not out of it.
    await user.click(button("Add a different manager"));
    expect(screen.getByLabelText("Setup code")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.getByText("Manager approval needed")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.getByText("Checkout")).toBeInTheDocument();
    expect(onClose).not.toHaveBeenCalled();
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("offline, the sale stays pending, the result still prints, and a later pass sends it once", async () => {
    setApiBaseUrl(unreachableUrl);
    const { user } = show([line(50, 2)]);
    await user.click(button("Continue to payment"));
    await user.click(button("Exact amount"));
    expect(screen.getByLabelText("Amount received")).toHaveValue("105.00");
    await user.click(button("Confirm sale"));

    expect(await screen.findByText("Sale recorded")).toBeInTheDocument();
    expect(screen.getByText(OFFLINE_TEXT)).toBeInTheDocument();
    const receipt = (await printer.nextJob()).toString();
    expect(receipt).toContain("pending sync");
    const sale = (await storedSales())[0]!;
    expect(sale.status).toBe("pending");

    await user.click(button("Print another copy"));
    const copy = await printer.nextJob();
    expect(copy.toString()).toContain("pending sync");
    expect(endsWithDrawerPulse(copy)).toBe(false);
    await user.click(button("New sale"));
    expect(onCompleted).toHaveBeenCalledWith(false);

    setApiBaseUrl(server.url);
    expect(await runSyncPass(deviceCredentials(server.url))).toEqual({ networkOk: true });
    expect(
      server
        .requests("sales.complete_sale")
        .map((request) => (request.body as { client_transaction_id: string }).client_transaction_id),
    ).toEqual([sale.id]);
    expect((await storedSales())[0]!.status).toBe("synced");
  });

  it("a sale behind a refused shift opening says what holds it back, not that the till is offline", async () => {
    server.refuse("shift.open_shift", "Cashier is not on duty", { times: 1 });
    const { user } = show([line(50, 2)]);
    await user.click(button("Continue to payment"));
    await user.click(button("Exact amount"));
    await user.click(button("Confirm sale"));
    expect(await screen.findByText("Sale recorded")).toBeInTheDocument();
    expect(screen.getByText(HELD_BY_OPENING_TEXT)).toBeInTheDocument();
    expect((await storedSales())[0]!.status).toBe("pending");
    await user.click(button("New sale"));
    expect(onCompleted).toHaveBeenCalledWith(true);
  });

  it("a server that holds its answer holds the checkout only for the wait; the pass then syncs the sale once", async () => {
    const credentials = deviceCredentials(server.url);
    // The shift's opening is known to the server; only the sale is slow.
    await runSyncPass(credentials);
    server.hold("sales.complete_sale", { times: 1 });
    const { user } = show([line(50, 2)]);
    await user.click(button("Continue to payment"));
    await user.click(button("Exact amount"));
    await user.click(button("Confirm sale"));

    // The result, and its receipt, come while the server still holds the sale.
    expect(await screen.findByText("Sale recorded")).toBeInTheDocument();
    expect(screen.getByText(SERVER_SLOW_TEXT)).toBeInTheDocument();
    expect((await printer.nextJob()).toString()).toContain("pending sync");
    const held = server.requests("sales.complete_sale");
    expect(held.map((request) => request.outcome)).toEqual([null]);
    const [sale] = await storedSales();
    expect(sale?.status).toBe("pending");

    // The till's timer asks for a pass meanwhile: it waits for the running
    // one, which sends the sale once and stores its invoice.
    const timerPass = runSyncPass(credentials);
    await user.click(button("New sale"));
    server.release("sales.complete_sale");
    await timerPass;
    expect((await storedSales())[0]?.status).toBe("synced");
    const sent = server.requests("sales.complete_sale");
    expect(
      sent.map((request) => [
        (request.body as { client_transaction_id: string }).client_transaction_id,
        request.outcome,
      ]),
    ).toEqual([[sale!.id, "ok"]]);
    const invoice = server.state.sales.find((entry) => entry.client_transaction_id === sale!.id)?.sales_invoice;
    expect(invoice).toEqual(expect.any(String));
    const [synced] = await rowsOf<{ sales_invoice: string | null; receipt_snapshot: string }>(
      "SELECT sales_invoice, receipt_snapshot FROM sales",
    );
    expect(synced?.sales_invoice).toBe(invoice);
    expect((JSON.parse(synced!.receipt_snapshot) as ReceiptSnapshot).invoiceNumber).toBe(invoice);
  }, 60_000);

  it("a sale the server refuses is still recorded, prints as pending sync and asks for review", async () => {
    server.refuse("sales.complete_sale", "Price list changed", { times: 1 });
    const { user } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "60");
    await user.click(button("Confirm sale"));

    expect(await screen.findByText("Sale recorded, needs review")).toBeInTheDocument();
    expect(screen.getByText("Price list changed")).toBeInTheDocument();
    const receipt = await printer.nextJob();
    expect(receipt.toString()).toContain("pending sync");
    expect(endsWithDrawerPulse(receipt)).toBe(true);
    expect((await storedSales()).map((sale) => [sale.status, sale.snapshot.invoiceNumber])).toEqual([["failed", null]]);
    await user.click(button("New sale"));
    expect(onCompleted).toHaveBeenCalledWith(true);
  });

  it("a whole-sale discount needs a manager's PIN; an account sale records the shortfall", async () => {
    const tenAndSix: TaxTemplate = { rows: [{ rate: 10 }, { rate: 6 }] };
    const { user } = show([line(40, 2.5)], { taxTemplate: tenAndSix });

    // An empty percentage leaves no discount and no approver.
    await user.click(button("Add whole-sale discount (manager)"));
    expect(screen.getByText("Manager approval needed")).toBeInTheDocument();
    expect(screen.getByText("A manager must enter their own PIN to authorize this discount.")).toBeInTheDocument();
    await user.type(await screen.findByLabelText("PIN of Ayesha Khan"), "2468");
    await user.click(button("Approve"));
    expect(await screen.findByText("Approved by Ayesha Khan")).toBeInTheDocument();
    await user.click(button("Apply discount"));
    expect(button("Add whole-sale discount (manager)")).toBeInTheDocument();

    // A new approval, then 25 % applied with Enter.
    await user.click(button("Add whole-sale discount (manager)"));
    await user.type(await screen.findByLabelText("PIN of Ayesha Khan"), "2468");
    await user.click(button("Approve"));
    await user.type(await screen.findByLabelText("Discount percentage"), "25{Enter}");
    expect(screen.getByText("Whole-sale discount (25%, approved by Ayesha Khan)")).toBeInTheDocument();
    expect(rowOf("Estimated tax")).toHaveTextContent("PKR 12.00");
    expect(rowOf("Estimated total")).toHaveTextContent("PKR 87.00");

    await user.click(button("Add customer (optional)"));
    await user.type(screen.getByLabelText("Phone"), "03335550001");
    await user.type(screen.getByLabelText("Name (optional)"), " Bilal ");
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "50");
    expect(rowOf("Change due").lastElementChild).toHaveTextContent("PKR 0.00");
    expect(rowOf("Change due").lastElementChild).toHaveClass("text-destructive");
    expect(screen.getByText("Amount received is less than the total due.")).toBeInTheDocument();
    expect(button("Confirm sale")).toBeDisabled();

    await user.click(button("Off"));
    expect(screen.getByLabelText("Amount received now (optional)")).toBeInTheDocument();
    expect(rowOf("Balance to account")).toHaveTextContent("PKR 37.00");
    expect(screen.queryByText("Change due")).not.toBeInTheDocument();
    await user.click(button("Confirm sale"));
    expect(await screen.findByText("Sale complete")).toBeInTheDocument();

    const body = server.requests("sales.complete_sale")[0]!.body as Record<string, unknown>;
    expect(body).toMatchObject({
      items: [{ item_code: "GIFT-WRAP", qty: 2.5, rate: 40, discount_percentage: 0 }],
      payments: [{ mode_of_payment: "Cash", amount: 50 }],
      additional_discount_percentage: 25,
      discount_approved_by: "CSH-0001",
      customer_mobile: "03335550001",
      customer_name: "Bilal",
    });
    expect(body).not.toHaveProperty("customer_address");
    expect(body).not.toHaveProperty("quotation");
    const sale = (await storedSales())[0]!;
    expect(sale.snapshot).toMatchObject({
      subtotal: 100,
      discountPercentage: 25,
      discountApprovedBy: "Ayesha Khan",
      tax: 12,
      total: 87,
      change: 0,
      balanceDue: 37,
    });
    const receipt = (await printer.nextJob()).toString();
    expect(receipt).toContain("Balance due (on account)");
    expect(receipt).toContain("Discount approved by Ayesha Khan");
  });

  it("an account sale with nothing received records a payment of 0", async () => {
    show([line(100, 2, 10)], { taxTemplate: null, paymentMethods: [] });
    expect(button("Continue to payment")).toBeDisabled();
    expect(screen.getByText("No payment methods configured for this till.")).toBeInTheDocument();
    cleanup();

    const again = show([line(100, 2, 10)], { taxTemplate: null, quotation: "SAL-QTN-0001" });
    await again.user.click(button("Add customer (optional)"));
    await again.user.type(screen.getByLabelText("Phone"), "0312");
    await again.user.type(screen.getByLabelText("Address (optional)"), "12 Canal Road");
    await again.user.clear(screen.getByLabelText("Phone"));
    expect(screen.getByLabelText("Address (optional)")).toBeDisabled();
    await again.user.type(screen.getByLabelText("Phone"), "0312");
    await again.user.click(button("Continue to payment"));
    await again.user.click(button("Off"));
    await again.user.click(button("Confirm sale"));
    expect(await screen.findByText("Sale complete")).toBeInTheDocument();

    const sale = (await storedSales())[0]!;
    expect(sale.payload).toMatchObject({
      items: [{ item_code: "GIFT-WRAP", qty: 2, rate: 90, discount_percentage: 10 }],
      payments: [{ mode_of_payment: "Cash", amount: 0 }],
      quotation: "SAL-QTN-0001",
      customer_mobile: "0312",
      customer_address: "12 Canal Road",
    });
    expect(sale.snapshot.lines).toEqual([
      { name: "Gift Wrapping", itemCode: "GIFT-WRAP", qty: 2, rate: 100, amount: 180, discountPercentage: 10 },
    ]);
    expect(sale.snapshot).toMatchObject({ change: 0, balanceDue: 180, amountPaid: 0 });
  });

  it("looks the customer up 300 ms after the last keystroke, from 6 characters, and knows only the phone typed", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    show([line(50, 1)]);
    fireEvent.click(button("Add customer (optional)"));
    const phone = screen.getByLabelText("Phone");
    const lookups = () => server.requests("customer.search_customers_pos").map((request) => request.body);

    fireEvent.change(phone, { target: { value: "03001" } });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(lookups()).toEqual([]);
    expect(screen.queryByText(/New customer will be created|Existing customer/)).not.toBeInTheDocument();

    fireEvent.change(phone, { target: { value: "030012" } });
    expect(screen.getByText("New customer will be created.")).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.change(phone, { target: { value: " 0300123 " } });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(lookups()).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    // The look-up is on its way; its answer comes over real sockets. The
    // server answers Zainab Ali, whose number only contains what was typed:
    // the sale would carry "0300123", so the customer is a new one.
    vi.useRealTimers();
    await waitFor(() => expect(server.requests("customer.search_customers_pos")[0]?.outcome).toBe("ok"));
    expect(lookups()).toEqual([{ query: "0300123" }]);
    await expect(screen.findByText(/Existing customer/, {}, { timeout: 1000 })).rejects.toThrow();
    expect(screen.getByText("New customer will be created.")).toBeInTheDocument();

    // Her whole number is her.
    fireEvent.change(phone, { target: { value: "03001234567" } });
    expect(await screen.findByText("Existing customer: Zainab Ali")).toBeInTheDocument();
    expect(lookups().at(-1)).toEqual({ query: "03001234567" });

    // Back under 6 characters the customer goes at once.
    fireEvent.change(phone, { target: { value: "03001" } });
    expect(screen.queryByText(/Existing customer|New customer/)).not.toBeInTheDocument();
  });

  it("with the server out of reach, a phone reads as not checked; the focus goes where the next key belongs", async () => {
    const { user } = show([line(50, 1)]);
    setApiBaseUrl(unreachableUrl);
    await user.click(button("Add customer (optional)"));
    const phone = screen.getByLabelText("Phone");
    expect(phone).toHaveFocus();
    await user.type(phone, "03001234567");
    expect(await screen.findByText(CUSTOMER_UNCHECKED_TEXT)).toBeInTheDocument();
    expect(screen.queryByText(/New customer will be created|Existing customer/)).not.toBeInTheDocument();

    // Enter in a customer field goes on to the payment.
    await user.type(phone, "{Enter}");
    expect(await screen.findByText("Payment")).toBeInTheDocument();
    await user.click(button("Back"));
    await user.click(button("Remove"));
    expect(button("Continue to payment")).toHaveFocus();
  });

  it("never records an empty sale: a cart emptied behind the checkout cannot be confirmed", async () => {
    const { user, view } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "100");
    expect(button("Confirm sale")).toBeEnabled();

    view.rerender(<CheckoutFlow {...props([])} />);
    expect(button("Confirm sale")).toBeDisabled();
    await user.type(screen.getByLabelText("Amount received"), "{Enter}");
    await user.click(button("Back"));
    expect(button("Continue to payment")).toBeDisabled();
    expect(screen.getByText("The cart is empty.")).toBeInTheDocument();
    expect(recordSale).not.toHaveBeenCalled();
    expect(await storedSales()).toEqual([]);
  });

  it("a local failure before the sale is stored lets the cashier try again with the same id", async () => {
    vi.mocked(recordSale).mockRejectedValueOnce("error returned from database: (code: 5) database is locked");
    const { user } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "60");
    await user.click(button("Confirm sale"));

    expect(await screen.findByText("Sale not saved")).toBeInTheDocument();
    expect(
      screen.getByText("The till couldn't save this. Try again; if it keeps happening, call support."),
    ).toBeInTheDocument();
    expect(await storedSales()).toEqual([]);
    await user.click(button("Try again"));

    expect(await screen.findByText("Sale complete")).toBeInTheDocument();
    const ids = vi.mocked(recordSale).mock.calls.map((call) => call[1].client_transaction_id);
    expect(ids).toHaveLength(2);
    expect(ids[1]).toBe(ids[0]);
    expect((await storedSales()).map((sale) => sale.id)).toEqual([ids[0]]);
    expect(server.requests("sales.complete_sale")).toHaveLength(1);
    expect(endsWithDrawerPulse(await printer.nextJob())).toBe(true);
  });

  it("going back after a failure that stored nothing confirms again with the same id", async () => {
    vi.mocked(recordSale).mockRejectedValueOnce(new Error("disk I/O error"));
    const { user } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "60");
    await user.click(button("Confirm sale"));
    await user.click(await screen.findByRole("button", { name: "Back" }));
    await user.clear(screen.getByLabelText("Amount received"));
    await user.type(screen.getByLabelText("Amount received"), "70");
    await user.click(button("Confirm sale"));
    expect(await screen.findByText("Sale complete")).toBeInTheDocument();
    const calls = vi.mocked(recordSale).mock.calls;
    expect(calls[1]![1].client_transaction_id).toBe(calls[0]![1].client_transaction_id);
    expect(calls[1]![1].payments).toEqual([{ mode_of_payment: "Cash", amount: 70 }]);
    await printer.nextJob();
  });

  it("a local failure after the sale was stored goes on to print and show the stored sale", async () => {
    vi.mocked(recordSale).mockImplementationOnce(
      async (_credentials, payload, grandTotal, cashierName, localShiftId, snapshot) => {
        await insertQueuedSale({
          clientTransactionId: payload.client_transaction_id,
          payload,
          grandTotal,
          cashierName,
          localShiftId,
          receiptSnapshot: snapshot,
        });
        throw "error returned from database: (code: 5) database is locked";
      },
    );
    const { user } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "60");
    await user.click(button("Confirm sale"));

    expect(await screen.findByText("Sale recorded")).toBeInTheDocument();
    expect(screen.queryByText("Completing sale...")).not.toBeInTheDocument();
    const receipt = await printer.nextJob();
    expect(receipt.toString()).toContain("pending sync");
    expect(endsWithDrawerPulse(receipt)).toBe(true);
    expect((await storedSales()).map((sale) => sale.status)).toEqual(["pending"]);
    await user.click(button("New sale"));
    expect(onCompleted).toHaveBeenCalledWith(true);
  });

  it("a second press while confirming or printing does nothing", async () => {
    const { user } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "60");
    const confirm = button("Confirm sale");
    fireEvent.click(confirm);
    fireEvent.click(confirm);
    fireEvent.keyDown(screen.queryByLabelText("Amount received") ?? document.body, { key: "Enter" });
    expect(await screen.findByText("Sale complete")).toBeInTheDocument();
    expect(recordSale).toHaveBeenCalledTimes(1);
    expect(await storedSales()).toHaveLength(1);
    await printer.nextJob();

    const copy = button("Print another copy");
    fireEvent.click(copy);
    fireEvent.click(copy);
    await printer.nextJob();
    await waitFor(() => expect(button("Print another copy")).toBeEnabled());
    expect(printReceipt).toHaveBeenCalledTimes(2);
  });

  it("without a printer the sale is still recorded, and Try printing again prints a copy that opens the drawer once", async () => {
    rmSync(join(shell.appDataDir, "printer_settings.json"), { force: true });
    const { user } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "60");
    await user.click(button("Confirm sale"));
    expect(
      await screen.findByText("Receipt didn't print: No printer has been set up for this till yet."),
    ).toBeInTheDocument();
    expect((await storedSales()).map((sale) => sale.status)).toEqual(["synced"]);
    expect(screen.getByText(DRAWER_SHUT_TEXT)).toBeInTheDocument();

    // A printer that is there but refuses the connection fails the same way; the drawer stays owed.
    await savePrinterSettings({
      connection: { kind: "network", host: "127.0.0.1", port: await closedPort() },
      width: 48,
      openDrawerOnSale: false,
    });
    await user.click(button("Try printing again"));
    expect(
      await screen.findByText(/^Receipt didn't print: The printer at 127\.0\.0\.1:\d+ isn't answering\./),
    ).toBeInTheDocument();
    expect(screen.getByText(DRAWER_SHUT_TEXT)).toBeInTheDocument();

    await savePrinterSettings({
      connection: { kind: "network", host: "127.0.0.1", port: printer.port },
      width: 48,
      openDrawerOnSale: false,
    });
    await user.click(button("Try printing again"));
    const copy = await printer.nextJob();
    expect(copy.toString()).toContain("*** REPRINT ***");
    // The pulse the failed prints never delivered goes with the first one that gets through.
    expect(endsWithDrawerPulse(copy)).toBe(true);
    await waitFor(() => expect(screen.queryByText(/Receipt didn't print/)).not.toBeInTheDocument());
    expect(screen.queryByText(DRAWER_SHUT_TEXT)).not.toBeInTheDocument();

    // Once delivered, it is not sent again.
    await user.click(button("Print another copy"));
    expect(endsWithDrawerPulse(await printer.nextJob())).toBe(false);
    await waitFor(() => expect(button("Print another copy")).toBeEnabled());
  });

  it("a receipt that prints opens the drawer once: neither a copy nor a failed copy owes it again", async () => {
    const { user } = show([line(50, 1)]);
    await user.click(button("Continue to payment"));
    await user.type(screen.getByLabelText("Amount received"), "60");
    await user.click(button("Confirm sale"));
    expect(endsWithDrawerPulse(await printer.nextJob())).toBe(true);

    await savePrinterSettings({
      connection: { kind: "network", host: "127.0.0.1", port: await closedPort() },
      width: 48,
      openDrawerOnSale: false,
    });
    await user.click(button("Print another copy"));
    expect(await screen.findByText(/^Receipt didn't print: /)).toBeInTheDocument();
    expect(screen.queryByText(DRAWER_SHUT_TEXT)).not.toBeInTheDocument();
  });
});
