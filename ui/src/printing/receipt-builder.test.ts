// Amounts are written in the default locale; the expectations are English
// ("1,234.00"), the locale the test machines run in.
import { describe, expect, it } from "vitest";
import type { Node } from "./printer";
import { buildReceiptNodes, formatReceiptAmount, formatReceiptTotal, type ReceiptSnapshot } from "./receipt-builder";
import { defaultReceiptConfig, receiptConfigFromServer, type ReceiptConfig } from "./receipt-config";

const water = { name: "Water", itemCode: "W1", qty: 3, rate: 60, amount: 180, discountPercentage: 0 };

function snapshot(change: Partial<ReceiptSnapshot> = {}): ReceiptSnapshot {
  return {
    config: { ...defaultReceiptConfig },
    outletName: "Corner Shop",
    currency: "PKR",
    cashierName: "Amna",
    soldAt: "2026-03-04 09:05",
    lines: [water],
    subtotal: 180,
    discountPercentage: 0,
    discountApprovedBy: null,
    tax: 0,
    total: 180,
    paymentMethod: "Cash",
    amountPaid: 200,
    change: 20,
    balanceDue: 0,
    invoiceNumber: null,
    ...change,
  };
}

function configured(change: Partial<ReceiptConfig>): ReceiptConfig {
  return { ...defaultReceiptConfig, ...change };
}

const title = (text: string): Node => ({ type: "text", text, align: "center", bold: true, large: true });
const centred = (text: string): Node => ({ type: "text", text, align: "center" });
const row = (left: string, right: string): Node => ({ type: "columns", left, right });
const boldRow = (left: string, right: string): Node => ({ type: "columns", left, right, bold: true });
const rule: Node = { type: "rule" };
const feed: Node = { type: "feed", lines: 1 };
// The item, totals and payment of the one-item sale of snapshot().
const waterSale: Node[] = [
  rule,
  row("Water x3", "180.00"),
  rule,
  row("Subtotal", "180.00"),
  boldRow("TOTAL", "PKR 180.00"),
  rule,
  row("Cash", "200.00"),
];
const reprintLine: Node = { type: "text", text: "*** REPRINT ***", align: "center", bold: true };

describe("buildReceiptNodes", () => {
  it("prints a plain sale in the receipt's order", () => {
    expect(buildReceiptNodes(snapshot())).toEqual([
      title("Quorvanta POS"),
      rule,
      row("Date", "2026-03-04 09:05"),
      row("Cashier", "Amna"),
      row("Receipt", "pending sync"),
      ...waterSale,
      row("Change", "20.00"),
      feed,
      centred("Thank you!"),
    ]);
  });

  it("prints every optional part of a full sale", () => {
    const config = configured({
      shopName: "Corner Shop",
      headerNote: "Open 9 to 9",
      addressLines: ["12 Mall Road", "", "Lahore"],
      taxId: "123-456",
      phone: "042-111",
      footer: "No refunds\nwithout receipt\n",
      showItemCodes: true,
    });
    const sale = snapshot({
      config,
      lines: [water, { name: "Rice 5kg", itemCode: "R5", qty: 1.5, rate: 250, amount: 337.5, discountPercentage: 10 }],
      subtotal: 1517.5,
      discountPercentage: 12.5,
      discountApprovedBy: "Bilal",
      tax: 26.55,
      total: 1354.36,
      paymentMethod: "Card",
      amountPaid: 1000,
      change: 0,
      balanceDue: 354.36,
      invoiceNumber: "SINV-0042",
    });
    expect(buildReceiptNodes(sale, { reprint: true })).toEqual([
      title("Corner Shop"),
      centred("Open 9 to 9"),
      centred("12 Mall Road"),
      centred(""),
      centred("Lahore"),
      centred("042-111"),
      centred("NTN/STRN: 123-456"),
      reprintLine,
      rule,
      row("Date", "2026-03-04 09:05"),
      row("Cashier", "Amna"),
      row("Receipt", "SINV-0042"),
      rule,
      row("Water [W1] x3", "180.00"),
      row("Rice 5kg [R5] x1.5", "337.50"),
      row("   10% off @ 250.00", ""),
      rule,
      row("Subtotal", "1,517.50"),
      row("Discount 12.5%", "-189.69"),
      row("Tax", "26.55"),
      boldRow("TOTAL", "PKR 1,354.36"),
      rule,
      row("Card", "1,000.00"),
      boldRow("Balance due (on account)", "354.36"),
      feed,
      centred("Discount approved by Bilal"),
      feed,
      centred("No refunds"),
      centred("without receipt"),
      centred(""),
    ]);
  });

  // Each case changes one thing and names the nodes that must (or must not) appear.
  const cases: {
    name: string;
    sale: ReceiptSnapshot;
    reprint?: boolean;
    has?: Node[];
    lacks?: Node[];
    check?: (nodes: Node[]) => void;
  }[] = [
    {
      name: "a snapshot without config uses the defaults",
      sale: snapshot({ config: undefined, tax: 5 }),
      has: [title("Quorvanta POS"), row("Cashier", "Amna"), row("Tax", "5.00"), centred("Thank you!")],
      check: (nodes) => expect(nodes.slice(-2)).toEqual([feed, centred("Thank you!")]),
    },
    {
      name: "a copy carries the reprint line right after the header",
      sale: snapshot({ config: configured({ phone: "042-111" }) }),
      reprint: true,
      check: (nodes) => expect(nodes.slice(1, 4)).toEqual([centred("042-111"), reprintLine, rule]),
    },
    {
      name: "an empty header puts the rule right after the shop name",
      sale: snapshot(),
      check: (nodes) => expect(nodes.slice(0, 2)).toEqual([title("Quorvanta POS"), rule]),
    },
    {
      name: "the cashier row follows showCashier",
      sale: snapshot({ config: configured({ showCashier: false }) }),
      lacks: [row("Cashier", "Amna")],
    },
    {
      name: "a synced sale shows its invoice number",
      sale: snapshot({ invoiceNumber: "SINV-1" }),
      has: [row("Receipt", "SINV-1")],
      lacks: [row("Receipt", "pending sync")],
    },
    {
      name: "a line discount adds a row with the list price",
      sale: snapshot({ lines: [{ ...water, discountPercentage: 10, rate: 250 }] }),
      has: [row("   10% off @ 250.00", "")],
    },
    {
      name: "the whole-sale discount is worked out from the subtotal",
      sale: snapshot({ subtotal: 405, discountPercentage: 10 }),
      has: [row("Discount 10%", "-40.50")],
    },
    {
      name: "no tax row at tax 0",
      sale: snapshot({ tax: 0 }),
      check: (nodes) => expect(nodes.some((n) => n.type === "columns" && n.left === "Tax")).toBe(false),
    },
    {
      name: "no tax row when the breakdown is off",
      sale: snapshot({ tax: 12, config: configured({ showTaxBreakdown: false }) }),
      lacks: [row("Tax", "12.00")],
    },
    {
      name: "an empty currency leaves a blank before the total",
      sale: snapshot({ currency: "" }),
      has: [boldRow("TOTAL", " 180.00")],
    },
    {
      name: "the payment row stays at 0 and change 0 prints no change row",
      sale: snapshot({ amountPaid: 0, change: 0, balanceDue: 180 }),
      has: [row("Cash", "0.00"), boldRow("Balance due (on account)", "180.00")],
      check: (nodes) => expect(nodes.some((n) => n.type === "columns" && n.left === "Change")).toBe(false),
    },
    ...[null, undefined].map((balanceDue) => ({
      name: `a balance of ${String(balanceDue)} prints no balance row`,
      sale: snapshot({ balanceDue }),
      check: (nodes: Node[]) =>
        expect(nodes.some((n) => n.type === "columns" && n.left.startsWith("Balance"))).toBe(false),
    })),
    {
      name: "an approver is printed only with a name",
      sale: snapshot({ discountApprovedBy: "" }),
      check: (nodes) =>
        expect(nodes.some((n) => n.type === "text" && n.text.startsWith("Discount approved"))).toBe(false),
    },
    {
      name: "an empty footer prints no feed",
      sale: snapshot({ config: configured({ footer: "" }) }),
      check: (nodes) => expect(nodes.at(-1)).toEqual(row("Change", "20.00")),
    },
    {
      name: "address lines that are not a list print nothing",
      sale: snapshot({ config: { ...configured({}), addressLines: null as unknown as string[] } }),
      check: (nodes) => expect(nodes.slice(0, 2)).toEqual([title("Quorvanta POS"), rule]),
    },
  ];

  it.each(cases)("$name", ({ sale, reprint, has = [], lacks = [], check }) => {
    const nodes = buildReceiptNodes(sale, { reprint });
    for (const node of has) expect(nodes).toContainEqual(node);
    for (const node of lacks) expect(nodes).not.toContainEqual(node);
    check?.(nodes);
  });

  it("leaves the snapshot as it was", () => {
    const sale = snapshot();
    const before = structuredClone(sale);
    buildReceiptNodes(sale, { reprint: true });
    expect(sale).toEqual(before);
  });
});

describe("receipt amounts", () => {
  it.each([
    [1234, "1,234.00"],
    [0.125, "0.13"],
    [-2.5, "-2.50"],
    [1234567.891, "1,234,567.89"],
  ])("%s reads %s", (amount, text) => {
    expect(formatReceiptAmount(amount)).toBe(text);
  });

  it("puts the currency only on the total", () => {
    expect(formatReceiptTotal(1234.5, "USD")).toBe("USD 1,234.50");
    expect(formatReceiptTotal(7, "")).toBe(" 7.00");
  });
});

describe("receiptConfigFromServer", () => {
  it("maps key by key, flags by their truth value", () => {
    expect(
      receiptConfigFromServer({
        shop_name: "Corner Shop",
        header_note: "Hi",
        address_lines: ["a", "b"],
        tax_id: "9",
        phone: "1",
        footer: "Bye\nnow",
        show_cashier: 0,
        show_item_codes: "yes",
        show_tax_breakdown: 1,
      }),
    ).toEqual({
      shopName: "Corner Shop",
      headerNote: "Hi",
      addressLines: ["a", "b"],
      taxId: "9",
      phone: "1",
      footer: "Bye\nnow",
      showCashier: false,
      showItemCodes: true,
      showTaxBreakdown: true,
    });
  });

  it("falls back to the default of each text the server sent as null", () => {
    expect(receiptConfigFromServer({ shop_name: null, header_note: null, footer: null, address_lines: null })).toEqual({
      ...defaultReceiptConfig,
      showCashier: false,
      showItemCodes: false,
      showTaxBreakdown: false,
    });
  });

  it("leaves out the optional texts the server sent empty", () => {
    const config = receiptConfigFromServer({ shop_name: "Corner Shop", header_note: null, footer: "" });
    expect(buildReceiptNodes(snapshot({ config, change: 0 }))).toEqual([
      title("Corner Shop"),
      rule,
      row("Date", "2026-03-04 09:05"),
      row("Receipt", "pending sync"),
      ...waterSale,
    ]);
  });
});
