// Holding, resuming and cancelling sales and loading a quotation, through the
// real till screen, over the real shell and the business-server test double.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { setApiBaseUrl } from "@/api";
import * as data from "@/data";
import { clearTables, replaceCatalog, rowsOf, withShell } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import type { CartLine } from "@/till/cart";
import { TillScreen } from "@/till/till-screen";
import { testCashier, testCredentials } from "@/till/returns/testing";
import { startFakeServer, type FakeServer } from "../../../../tests/fake-server/server.mjs";
import {
  createCartHandlers,
  HeldSaleGone,
  HeldSalesScreen,
  heldAgeText,
  quotationLines,
  type TillCartControls,
} from ".";

const cartLines = () =>
  screen
    .queryAllByTestId("cart-line")
    .map((line) => [line.dataset.itemCode, within(line).getByText(/ × /).textContent]);

// One shell for the file: the page keeps one database handle.
if (shellBinaryBuilt()) withShell();

describe.skipIf(!shellBinaryBuilt())("held sales and quotations in the till", () => {
  let server: FakeServer;
  let user: UserEvent;

  beforeAll(async () => {
    server = await startFakeServer();
  });
  afterAll(async () => {
    await server.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(async () => {
    server.reset();
    setApiBaseUrl(server.url);
    await clearTables("held_sales", "local_shifts");
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    await data.openLocalShift({ cashierRecordName: "CSH-0002", cashierDisplayName: "Omar Farooq", openingFloat: 0 });
    user = userEvent.setup();
    render(
      <TillScreen
        credentials={testCredentials}
        cashier={testCashier}
        onLogOut={() => {}}
        onShiftOpenChange={() => {}}
        closeShiftTriggerRef={{ current: null }}
        onConnectivityChange={() => {}}
      />,
    );
    await waitFor(() => expect(screen.queryAllByTestId("catalog-tile").length).toBeGreaterThan(0));
  });
  afterEach(() => cleanup());

  const tile = (name: string) =>
    screen.getAllByTestId("catalog-tile").find((element) => element.textContent?.includes(name))!;

  it("holds a sale, rings another, and resumes the first, parking the second", async () => {
    await user.click(tile("Basmati Rice 5kg"));
    await user.click(tile("Basmati Rice 5kg"));
    await user.click(screen.getByRole("button", { name: "Hold sale" }));
    expect(
      screen.getByText('1 item will be set aside. Resume it any time from "Held sales" above the cart.'),
    ).toBeInTheDocument();
    await user.type(screen.getByLabelText("Label (optional)"), "  Table 4 {Enter}");
    expect(await screen.findByRole("button", { name: "1 held sale" })).toBeInTheDocument();
    expect(cartLines()).toEqual([]);

    await user.click(tile("Loose Sugar"));
    await user.click(screen.getByRole("button", { name: "1 held sale" }));
    expect(
      await screen.findByText("Resuming one of these will hold your current cart in its place."),
    ).toBeInTheDocument();
    const [row] = screen.getAllByTestId("held-sale");
    expect(row).toHaveTextContent("Table 4");
    expect(row).toHaveTextContent("just now · 1 item · PKR 3700.00");
    await user.click(within(row!).getByRole("button", { name: "Resume" }));

    await waitFor(() => expect(cartLines()).toEqual([["RICE-5KG", "PKR 1850.00 × 2"]]));
    expect(await screen.findByRole("button", { name: "1 held sale" })).toBeInTheDocument();
    const held = await data.listHeldSales<CartLine>();
    expect(held).toHaveLength(1);
    expect(held[0]).toMatchObject({ label: null, quotationRef: null });
    expect(held[0]!.cart.map((line) => [line.item.itemCode, line.qty])).toEqual([["SUGAR-LOOSE", 1]]);
    // Resuming emptied the undo history.
    expect(screen.getByRole("button", { name: "Undo last item (F9)" })).toBeDisabled();
  });

  it("Escape leaves the hold dialog, the held sales and the quotations with nothing changed", async () => {
    const search = () => screen.getByRole("textbox", { name: "Search" });
    await user.click(tile("Basmati Rice 5kg"));
    await user.click(screen.getByRole("button", { name: "Hold sale" }));
    await user.type(screen.getByLabelText("Label (optional)"), "Table 4");
    await user.keyboard("{Escape}");
    expect(await screen.findByRole("button", { name: "Complete sale" })).toBeInTheDocument();
    expect(cartLines()).toEqual([["RICE-5KG", "PKR 1850.00 × 1"]]);
    expect(await data.countHeldSales()).toBe(0);
    expect(search()).toHaveFocus();

    await user.click(screen.getByRole("button", { name: "Hold sale" }));
    await user.keyboard("{Enter}");
    await user.click(await screen.findByRole("button", { name: "1 held sale" }));
    expect(await screen.findByText("Pick a sale to bring it back to the cart.")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(await screen.findByRole("button", { name: "1 held sale" })).toBeInTheDocument();
    expect(cartLines()).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Quotations" }));
    expect(await screen.findByText("SAL-QTN-0001 · valid until 2099-12-31")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(await screen.findByRole("button", { name: "Quotations" })).toBeInTheDocument();
    expect(cartLines()).toEqual([]);
    expect(search()).toHaveFocus();
  });

  it("loads a quotation at its quoted rates, and its reference travels into a held sale", async () => {
    await user.click(tile("Cooking Oil 1L"));
    await user.click(screen.getByRole("button", { name: "Quotations" }));
    expect(await screen.findByText(/^The cart already has items in it\./)).toBeInTheDocument();
    const cards = await screen.findAllByTestId("quotation");
    expect(cards).toHaveLength(2);
    expect(cards[1]).toHaveTextContent("Unnamed · 03334445556");
    expect(cards[1]).toHaveTextContent("PKR 1140.00");
    await user.click(within(cards[1]!).getByText("1 × Gift Wrapping"));

    await waitFor(() =>
      expect(cartLines()).toEqual([
        ["CHARGER-USB", "PKR 1020.00 × 1"],
        ["GIFT-WRAP", "PKR 120.00 × 1"],
      ]),
    );
    expect(screen.getByRole("button", { name: "Undo last item (F9)" })).toBeDisabled();

    await user.click(screen.getByRole("button", { name: "Hold sale" }));
    await user.click(screen.getByRole("button", { name: "Hold sale" }));
    await screen.findByRole("button", { name: "1 held sale" });
    expect(await rowsOf("SELECT label, quotation_ref FROM held_sales")).toEqual([
      { label: null, quotation_ref: "SAL-QTN-0002" },
    ]);

    // Cancelling the last one leaves the screen open with nothing on hold.
    await user.click(screen.getByRole("button", { name: "1 held sale" }));
    expect(await screen.findByText("Pick a sale to bring it back to the cart.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(await screen.findByText("Nothing on hold right now.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Back to cart" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: /held sale/ })).not.toBeInTheDocument());
  });

  it("a quotation none of whose items is known empties the cart and keeps no reference", async () => {
    server.state.quotations.push({
      name: "SAL-QTN-0003",
      inquirer_name: "Nobody",
      inquirer_phone: null,
      valid_till: null,
      grand_total: 10,
      items: [{ item_code: "GONE", item_name: "Gone", qty: 1, rate: 10 }],
      status: "Open",
    });
    await user.click(tile("Cooking Oil 1L"));
    await user.click(screen.getByRole("button", { name: "Quotations" }));
    await screen.findAllByTestId("quotation");
    const search = screen.getByPlaceholderText("Search by name or phone...");
    await user.type(search, "{ArrowDown}{ArrowDown}{ArrowDown}{Enter}");
    await waitFor(() => expect(screen.queryByPlaceholderText("Search by name or phone...")).not.toBeInTheDocument());
    expect(cartLines()).toEqual([]);
  });
});

describe.skipIf(!shellBinaryBuilt())("resuming a held sale", () => {
  beforeEach(() => clearTables("held_sales"));

  function fakeTill(lines: CartLine[] = []) {
    const till = { lines, quotation: null as string | null, replaced: 0, forgotten: [] as string[] };
    const controls: TillCartControls = {
      lines: () => till.lines,
      quotation: () => till.quotation,
      replaceCart: (next, quotation) => {
        till.replaced += 1;
        till.lines = [...next];
        till.quotation = quotation;
      },
      setHeldSales: () => {},
      forgetAnnouncement: (id) => till.forgotten.push(id),
      refreshCounts: () => {},
      focusSearch: () => {},
    };
    return { till, controls };
  }

  async function heldSale(label: string) {
    const [item] = await data.searchItems({ query: "" });
    await data.insertHeldSale<CartLine>({
      label,
      cart: [{ item: item!, qty: 1, discountPercentage: 0 }],
      quotationRef: "Q-1",
    });
    return (await data.listHeldSales<CartLine>()).find((entry) => entry.label === label)!;
  }

  it("a second resume while one runs does nothing of its own; a stale one is refused", async () => {
    const server = await startFakeServer();
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    await server.stop();
    const held = await heldSale("Table 1");
    const { till, controls } = fakeTill();
    const handlers = createCartHandlers()(controls);

    await Promise.all([handlers.resumeHeldSale(held), handlers.resumeHeldSale(held), handlers.resumeHeldSale(held)]);
    expect(till.replaced).toBe(1);
    expect(till.quotation).toBe("Q-1");
    expect(till.forgotten).toEqual([held.id]);
    expect(await data.countHeldSales()).toBe(0);

    // The same sale from a list read before it was taken: refused, the cart stays.
    till.lines = [];
    await expect(handlers.resumeHeldSale(held)).rejects.toBeInstanceOf(HeldSaleGone);
    expect(till.replaced).toBe(1);
    expect(await data.countHeldSales()).toBe(0);
  });

  it("when the held sale can't be taken out of the store, the till keeps its cart and parks nothing", async () => {
    const held = await heldSale("Table 2");
    const current = held.cart.map((line) => ({ ...line, qty: 5 }));
    const { till, controls } = fakeTill(current);
    const db = await data.getDb();
    await db.execute(
      `CREATE TRIGGER keep_held BEFORE DELETE ON held_sales WHEN OLD.id = '${held.id}' BEGIN SELECT RAISE(ABORT, 'disk full'); END`,
    );
    try {
      await expect(createCartHandlers()(controls).resumeHeldSale(held)).rejects.toMatch(/disk full/);
    } finally {
      await db.execute("DROP TRIGGER keep_held");
    }
    expect(till.replaced).toBe(0);
    expect(till.lines).toBe(current);
    expect((await data.listHeldSales()).map((entry) => entry.id)).toEqual([held.id]);
  });
});

describe.skipIf(!shellBinaryBuilt())("the cart lines of a quotation", () => {
  beforeAll(async () => {
    const server = await startFakeServer();
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    await server.stop();
  });

  it("one line per quoted item found, at the quoted rate and quantity, whatever the cart rules say", async () => {
    const quoted = (item_code: string, qty: number, rate: number) => ({
      item_code,
      item_name: `as quoted ${item_code}`,
      qty,
      rate,
    });
    const lines = await quotationLines({
      name: "SAL-QTN-0009",
      inquirer_name: null,
      inquirer_phone: null,
      valid_till: null,
      grand_total: 0,
      items: [
        quoted("oil-1l", 10, 600), // code in another case, above the cached stock of 3
        quoted("NOT-IN-CATALOGUE", 1, 5), // skipped without a word
        quoted("8964000000035", 1, 610), // the item's second barcode
        quoted("RICE-5KG", 1.5, 1800), // a fraction of a whole-unit item
        quoted("RICE-5KG", 1, 1700), // the same code again: a line of its own
      ],
    });
    const described = lines.map(({ item, qty, discountPercentage }) => [
      item.itemCode,
      item.itemName,
      qty,
      item.price,
      discountPercentage,
    ]);
    expect(described).toEqual([
      ["OIL-1L", "Cooking Oil 1L", 10, 600, 0],
      ["OIL-1L", "Cooking Oil 1L", 1, 610, 0],
      ["RICE-5KG", "Basmati Rice 5kg", 1.5, 1800, 0],
      ["RICE-5KG", "Basmati Rice 5kg", 1, 1700, 0],
    ]);
  });
});

describe("HeldSalesScreen rows", () => {
  afterEach(() => cleanup());
  const item: data.CatalogItem = {
    itemCode: "RICE-5KG",
    itemName: "Basmati Rice 5kg",
    itemGroup: "Groceries",
    stockUom: null,
    price: 1850,
    imageThumbnail: null,
    stockQty: 40,
    maxDiscount: 10,
    isStockItem: true,
    allowFraction: false,
    barcode: null,
  };

  it.each([
    ["PKR", "just now · 2 items · PKR 3700.00"],
    [null, "just now · 2 items"],
  ])("with currency %j a sale without a label reads %j", (currency, summary) => {
    const held: data.HeldSale<CartLine> = {
      id: "held-1",
      label: null,
      cart: [
        { item, qty: 1, discountPercentage: 0 },
        { item: { ...item, itemCode: "RICE-2" }, qty: 1, discountPercentage: 0 },
      ],
      quotationRef: null,
      createdAt: new Date().toISOString(),
    };
    const ignore = () => {};
    render(
      <HeldSalesScreen
        heldSales={[held]}
        currency={currency}
        currentCartHasItems={false}
        onResume={ignore}
        onCancel={ignore}
        onClose={ignore}
      />,
    );
    const [row] = screen.getAllByTestId("held-sale");
    expect(within(row!).getByText("Held sale")).toBeInTheDocument();
    expect(within(row!).getByText(summary)).toBeInTheDocument();
  });
});

describe("heldAgeText", () => {
  const now = Date.parse("2025-03-07T12:00:00.000Z");
  it.each([
    [-5_000, "just now"],
    [30_000, "just now"],
    [60_000, "1 min ago"],
    [59 * 60_000, "59 min ago"],
    [60 * 60_000, "1 hr 0 min ago"],
    [135 * 60_000, "2 hr 15 min ago"],
  ])("held %d ms ago reads %j", (age, text) => {
    expect(heldAgeText(new Date(now - age).toISOString(), now)).toBe(text);
  });
});
