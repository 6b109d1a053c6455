// The till screen over the real shell (catalog.db, the cashier store) and the
// business-server test double on loopback.
import "@testing-library/jest-dom/vitest";
import type { ComponentType, ReactNode } from "react";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import * as data from "@/data";
import { replaceCatalog } from "@/data/testing";
import { invoke } from "@/shell/invoke";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { SEED_DEVICE, startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import type { DeviceCredentials, LocalCashier } from "@/access";
import type { PrinterSettingsScreenProps } from "@/printing";
import type { CheckoutFlowProps } from "./checkout";
import type { ExpenseScreenProps } from "./expenses";
import type { CartHandlers, HoldSaleDialogProps, TillCartControls } from "./held";
import type { QuotationsScreenProps } from "./quotations";
import type { ReturnsCorrectionsProps } from "./returns";
import type { CloseTillScreenProps } from "./shifts";
import { TillExtensionsProvider, type TillExtensions } from "./extensions";
import { TillScreen } from "./till-screen";

// Searches go to the real store; a test may hold one answer back.
vi.mock("@/data", async (importOriginal) => {
  const actual = await importOriginal<typeof import("@/data")>();
  return {
    ...actual,
    searchItems: vi.fn(actual.searchItems),
    findItemByCodeOrBarcode: vi.fn(actual.findItemByCodeOrBarcode),
  };
});

type Probe<Props> = (props: Props) => ReactNode;

/** Stand-ins a test puts in place of the till's child screens and cart handlers; the real ones otherwise. */
interface ChildProbes {
  printerSettings: Probe<PrinterSettingsScreenProps>;
  returns: Probe<ReturnsCorrectionsProps>;
  expense: Probe<ExpenseScreenProps>;
  quotations: Probe<QuotationsScreenProps>;
  holdDialog: Probe<HoldSaleDialogProps>;
  checkout: Probe<CheckoutFlowProps>;
  closeTill: Probe<CloseTillScreenProps>;
  cartHandlers: (controls: TillCartControls) => CartHandlers;
}

const { probes, standIn, withStandIn } = vi.hoisted(() => {
  const probes: Partial<ChildProbes> = {};
  /** The screen a test's probe stands in for, while it has one. */
  async function standIn<Props extends object>(name: keyof ChildProbes, Real: ComponentType<Props>) {
    const { createElement } = await import("react");
    return function StandIn(props: Props) {
      const probe = probes[name] as Probe<Props> | undefined;
      return probe ? probe(props) : createElement(Real, props);
    };
  }
  /** A module with one of its screens behind a stand-in. */
  async function withStandIn(
    importOriginal: () => Promise<Record<string, unknown>>,
    screen: string,
    name: keyof ChildProbes,
  ) {
    const actual = await importOriginal();
    return { ...actual, [screen]: await standIn(name, actual[screen] as ComponentType<object>) };
  }
  return { probes, standIn, withStandIn };
});

vi.mock("@/printing", (importOriginal) => withStandIn(importOriginal, "PrinterSettingsScreen", "printerSettings"));
vi.mock("./returns", (importOriginal) => withStandIn(importOriginal, "ReturnsCorrections", "returns"));
vi.mock("./expenses", (importOriginal) => withStandIn(importOriginal, "ExpenseScreen", "expense"));
vi.mock("./quotations", (importOriginal) => withStandIn(importOriginal, "QuotationsScreen", "quotations"));
vi.mock("./checkout", (importOriginal) => withStandIn(importOriginal, "CheckoutFlow", "checkout"));
vi.mock("./shifts", (importOriginal) => withStandIn(importOriginal, "CloseTillScreen", "closeTill"));
vi.mock("./held", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./held")>();
  return {
    ...actual,
    HoldSaleDialog: await standIn("holdDialog", actual.HoldSaleDialog),
    createCartHandlers: () => {
      const real = actual.createCartHandlers();
      return (controls: TillCartControls) => (probes.cartHandlers ?? real)(controls);
    },
  };
});

const credentials: DeviceCredentials = {
  deviceRecordName: SEED_DEVICE.device,
  apiKey: SEED_DEVICE.api_key,
  apiSecret: SEED_DEVICE.api_secret,
  posProfile: SEED_DEVICE.pos_profile,
  serverUrl: "",
};
const cashier: LocalCashier = {
  cashierRecordName: "CSH-0002",
  displayName: "Omar Farooq",
  role: "Cashier",
  posRole: "Cashier",
};

function serverItem(code: string, name: string, extra: Record<string, unknown> = {}) {
  return {
    item_code: code,
    item_name: name,
    item_group: "Groceries",
    stock_uom: "Nos",
    image: null,
    image_thumbnail: null,
    has_variants: 0,
    variant_of: null,
    price: 100,
    stock_qty: 50,
    max_discount: 0,
    is_stock_item: 1,
    allow_fraction: 0,
    barcodes: [],
    ...extra,
  };
}

function renderTill(
  onConnectivityChange = vi.fn(),
  standIns: Partial<ChildProbes> = {},
  extensions: TillExtensions = { onReady: [] },
) {
  const closeShiftTriggerRef: { current: (() => void) | null } = { current: null };
  Object.assign(probes, standIns);
  render(
    <TillExtensionsProvider value={extensions}>
      <TillScreen
        credentials={credentials}
        cashier={cashier}
        onLogOut={vi.fn()}
        onShiftOpenChange={vi.fn()}
        closeShiftTriggerRef={closeShiftTriggerRef}
        onConnectivityChange={onConnectivityChange}
      />
    </TillExtensionsProvider>,
  );
  return { closeShiftTriggerRef, onConnectivityChange };
}

const tileCodes = () => screen.queryAllByTestId("catalog-tile").map((tile) => tile.dataset.itemCode);
const cartLines = () =>
  screen
    .queryAllByTestId("cart-line")
    .map((line) => [line.dataset.itemCode, within(line).getByText(/ × /).textContent]);
const searchField = () => screen.getByRole("textbox", { name: "Search" });

async function emptyCatalog(): Promise<void> {
  const db = await data.getDb();
  for (const table of ["item_barcodes", "items", "item_groups", "sync_meta"]) await db.execute(`DELETE FROM ${table}`);
}

/**
 * A till with the test's catalogue cached and an open shift, its grid drawn
 * and its start-up searches answered (the one on show and the one after the
 * silent refresh), so that none of them meets what the test types.
 */
async function readyTill() {
  await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
  const rendered = renderTill();
  await waitFor(() => expect(tileCodes().length).toBeGreaterThan(0));
  await waitFor(() => {
    const searches = vi.mocked(data.searchItems).mock.settledResults;
    expect(searches).toHaveLength(2);
    expect(searches.every((search) => search.type !== "incomplete")).toBe(true);
  });
  return rendered;
}

let shell: StdioShell;
let server: FakeServer;

describe.skipIf(!shellBinaryBuilt())("TillScreen", () => {
  beforeAll(async () => {
    shell = startStdioShell();
    server = await startFakeServer();
    setApiBaseUrl(server.url);
    if (!(await data.getOpenShift())) {
      await data.openLocalShift({ cashierRecordName: "CSH-0002", cashierDisplayName: "Omar Farooq", openingFloat: 0 });
    }
  });
  afterAll(async () => {
    await server.stop();
    await shell.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(async () => {
    server.reset();
    server.state.bootstrap.items.push(
      serverItem("SKU010", "Tea 100g", { barcodes: [{ barcode: "5000000000010", barcode_type: null, uom: null }] }),
      serverItem("TEA", "Tea Loose", { allow_fraction: 1 }),
      serverItem("TEA-BAGS", "Green Tea Bags"),
      serverItem("EMPTY-SHELF", "Empty Shelf Item", { stock_qty: 0 }),
    );
    await emptyCatalog();
  });
  afterEach(() => {
    cleanup();
    vi.mocked(data.searchItems).mockClear();
    for (const name of Object.keys(probes)) delete probes[name as keyof ChildProbes];
  });

  it("first start bootstraps, follows the roster, and shows the tiles", async () => {
    // A cashier who has left the roster loses the PIN kept on this till.
    await invoke("set_cashier_pin", {
      cashierRecordName: "CSH-0099",
      displayName: "Gone",
      role: "Cashier",
      posRole: "Cashier",
      posProfile: "Main Street",
      pin: "1234",
    });
    const { onConnectivityChange } = renderTill();
    expect(await screen.findByText("Syncing catalog from server...")).toBeInTheDocument();
    await waitFor(() => expect(tileCodes()).toContain("RICE-5KG"));
    expect(await screen.findByRole("button", { name: "Groceries (8)" })).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Basmati Rice 5kg" })).toHaveAttribute(
      "src",
      `${server.url}/files/rice-5kg-thumb.png`,
    );
    expect(searchField()).toHaveFocus();
    expect(onConnectivityChange).toHaveBeenCalledWith(true);
    expect(server.requests("bootstrap.bootstrap")).toHaveLength(1);
    expect(server.requests("bootstrap.bootstrap")[0]?.body).toEqual({ app_version: "0.1.18" });
    expect(await invoke("list_local_cashiers")).toEqual([]);
    expect(screen.queryByText(/No Manager is set up/)).not.toBeInTheDocument();
  });

  it("without a connection shows the error card, and Retry tries again", async () => {
    server.drop("bootstrap.bootstrap", { times: 1 });
    const { onConnectivityChange } = renderTill();
    expect(await screen.findByText("Couldn't load the catalog")).toBeInTheDocument();
    expect(screen.getByText("Couldn't reach the server.")).toBeInTheDocument();
    expect(onConnectivityChange).toHaveBeenLastCalledWith(false);
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(tileCodes()).toContain("RICE-5KG"));
  });

  it("a second start shows the cached catalogue at once, then refreshes silently", async () => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    server.state.bootstrap.items.push(serverItem("NEW-ITEM", "Aaa New Arrival"));
    server.state.bootstrap.cashiers = [{ name: "CSH-0002", cashier_name: "Omar Farooq", pos_role: "Cashier" }];
    server.hold("bootstrap.bootstrap");
    renderTill();
    await waitFor(() => expect(tileCodes()).toContain("RICE-5KG"));
    expect(tileCodes()).not.toContain("NEW-ITEM");
    expect(screen.queryByText("Syncing catalog from server...")).not.toBeInTheDocument();
    server.release();
    await waitFor(() => expect(tileCodes()[0]).toBe("NEW-ITEM"));
    expect(screen.queryByTestId("till-notice")).not.toBeInTheDocument();
    expect(await screen.findByText(/No Manager is set up for this till/)).toBeInTheDocument();
  });

  it("keeps the catalogue and every PIN when a bootstrap answer lacks the roster", async () => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    await invoke("set_cashier_pin", {
      cashierRecordName: "CSH-0001",
      displayName: "Bilal Ahmed",
      role: "Cashier",
      posRole: "Cashier",
      posProfile: "Main Street",
      pin: "1234",
    });
    server.state.bootstrap.items.push(serverItem("NEW-ITEM", "Aaa New Arrival"));
    delete (server.state.bootstrap as { cashiers?: unknown }).cashiers;
    const { onConnectivityChange } = renderTill();
    await waitFor(() => expect(tileCodes()).toContain("RICE-5KG"));
    await waitFor(() => expect(server.requests("bootstrap.bootstrap")).toHaveLength(1));
    await waitFor(() => expect(onConnectivityChange).toHaveBeenCalledWith(false));
    expect(tileCodes()).not.toContain("NEW-ITEM");
    expect(await data.countItems()).toBe(server.state.bootstrap.items.length - 1);
    expect(await invoke("verify_cashier_pin", { cashierRecordName: "CSH-0001", pin: "1234" })).toBe(true);
  });

  it("searches as the cashier types and filters by group chip", async () => {
    await readyTill();
    await userEvent.type(searchField(), "rice");
    await waitFor(() => expect(tileCodes()).toEqual(["RICE-5KG"]));
    await userEvent.clear(searchField());
    await userEvent.click(await screen.findByRole("button", { name: "Electronics (1)" }));
    await waitFor(() => expect(tileCodes()).toEqual(["CHARGER-USB"]));
    expect(searchField()).toHaveFocus();
    await userEvent.type(searchField(), "rice");
    expect(await screen.findByText("No items found.")).toBeInTheDocument();
  });

  it("each keystroke asks for its search once, and the new hits fill the tiles already drawn", async () => {
    await readyTill();
    const tilesBefore = screen.getAllByTestId("catalog-tile");
    expect(tilesBefore[0]!.dataset.itemCode).not.toBe("OIL-1L");
    // The start's own searches first: the grid's, then the one after the silent refresh.
    const asked = () => vi.mocked(data.searchItems).mock.calls.map(([search]) => search?.query);
    await waitFor(() => expect(asked().filter((query) => query === "")).toHaveLength(2));
    vi.mocked(data.searchItems).mockClear();
    await userEvent.type(searchField(), "oil");
    await waitFor(() => expect(tileCodes()).toEqual(["OIL-1L"]));
    // Searches a newer keystroke replaced before they were sent are never sent.
    expect(asked().at(-1)).toBe("oil");
    expect(new Set(asked()).size).toBe(asked().length);
    // The first place keeps its element; only what it shows changed.
    expect(screen.getByTestId("catalog-tile")).toBe(tilesBefore[0]);
    expect(within(tilesBefore[0]!).getByText("Cooking Oil 1L")).toBeInTheDocument();
    // A group chosen afterwards searches the text on show within it.
    await userEvent.click(await screen.findByRole("button", { name: "Electronics (1)" }));
    expect(await screen.findByText("No items found.")).toBeInTheDocument();
    expect(vi.mocked(data.searchItems)).toHaveBeenLastCalledWith({ query: "oil", itemGroup: "Electronics" });
  });

  it("the arrow keys' highlight is brought into view again when new hits arrive", async () => {
    await readyTill();
    // jsdom lays nothing out: the tiles' scrolling is only recorded.
    const scrolled: Element[] = [];
    const own = Object.getOwnPropertyDescriptor(Element.prototype, "scrollIntoView");
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    try {
      searchField().focus();
      await userEvent.keyboard("{ArrowRight}{ArrowLeft}");
      const first = screen.getAllByTestId("catalog-tile")[0]!;
      await waitFor(() => expect(scrolled.at(-1)).toBe(first));
      scrolled.length = 0;
      await userEvent.type(searchField(), "oil");
      await waitFor(() => expect(tileCodes()).toEqual(["OIL-1L"]));
      expect(first).toHaveAttribute("data-highlighted");
      expect(scrolled.at(-1)).toBe(first);
    } finally {
      if (own) Object.defineProperty(Element.prototype, "scrollIntoView", own);
      else delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
  });

  it("Enter adds the exact code or barcode before the first hit", async () => {
    await readyTill();
    // "TEA" is also inside "Green Tea Bags", the first hit by name.
    await userEvent.type(searchField(), "tea{Enter}");
    await waitFor(() => expect(cartLines()).toEqual([["TEA", "PKR 100.00 × 1"]]));
    expect(await screen.findByTestId("till-notice")).toHaveTextContent("Added Tea Loose × 1");
    expect(searchField()).toHaveValue("");

    await userEvent.type(searchField(), "8964000000011{Enter}");
    await waitFor(() => expect(cartLines()).toContainEqual(["RICE-5KG", "PKR 1850.00 × 1"]));

    // No code matches: the highlighted hit goes in.
    await userEvent.type(searchField(), "green{Enter}");
    await waitFor(() => expect(cartLines()).toContainEqual(["TEA-BAGS", "PKR 100.00 × 1"]));
    await waitFor(() => expect(screen.getByTestId("till-notice")).toHaveTextContent("Added Green Tea Bags"));

    await userEvent.type(searchField(), "NOPE-404{Enter}");
    expect(await screen.findByTestId("till-error")).toHaveTextContent('No item found for "NOPE-404".');
    expect(searchField()).toHaveValue("NOPE-404");
  });

  it("Enter in an empty field adds nothing until the arrow keys move the highlight", async () => {
    await readyTill();
    searchField().focus();
    await userEvent.keyboard("{Enter}{Enter}");
    expect(cartLines()).toEqual([]);
    await userEvent.keyboard("{ArrowRight}");
    // The tile the arrow chose (the first again, should a refresh of the hits land meanwhile).
    const chosen = screen.getAllByTestId("catalog-tile").find((tile) => tile.hasAttribute("data-highlighted"));
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(cartLines().map(([code]) => code)).toEqual([chosen?.dataset.itemCode]));
  });

  it("a look-up that fails says so, keeps the entry selected, and the next Enter looks it up again", async () => {
    await readyTill();
    vi.mocked(data.findItemByCodeOrBarcode).mockRejectedValueOnce(new Error("database is locked"));
    await userEvent.type(searchField(), "tea{Enter}");
    expect(await screen.findByTestId("till-error")).toHaveTextContent(
      'Couldn\'t look up "tea" just now. Press Enter to try again, or scan it again.',
    );
    expect(cartLines()).toEqual([]);
    const field = searchField() as HTMLInputElement;
    expect(field).toHaveValue("tea");
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3]);
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(cartLines()).toEqual([["TEA", "PKR 100.00 × 1"]]));
    expect(field).toHaveValue("");
  });

  it.each([
    { entry: "3*SKU010", line: ["SKU010", "PKR 100.00 × 3"], notice: "Added Tea 100g × 3" },
    { entry: "3 x sku010", line: ["SKU010", "PKR 100.00 × 3"], notice: "Added Tea 100g × 3" },
    { entry: "1.5*TEA", line: ["TEA", "PKR 100.00 × 1.5"], notice: "Added Tea Loose × 1.5" },
  ])("the entry $entry", async ({ entry, line, notice }) => {
    await readyTill();
    await userEvent.type(searchField(), `${entry}{Enter}`);
    await waitFor(() => expect(cartLines()).toEqual([line]));
    expect(await screen.findByTestId("till-notice")).toHaveTextContent(notice);
    expect(searchField()).toHaveValue("");
  });

  it.each([
    { entry: "0*SKU010", error: '"0*SKU010" isn\'t a valid quantity × code (try 3*SKU010).' },
    { entry: "1.5*SKU010", error: "Tea 100g can't be sold in fractional quantities." },
    { entry: "3*CHARGER-USB", error: "Only 2 of USB Phone Charger left in stock." },
    { entry: "NOPE-404", error: 'No item found for "NOPE-404".' },
  ])("the entry $entry is refused and stays in the field, and the next scan replaces it", async ({ entry, error }) => {
    await readyTill();
    await userEvent.type(searchField(), `${entry}{Enter}`);
    expect(await screen.findByTestId("till-error")).toHaveTextContent(error);
    expect(cartLines()).toEqual([]);
    expect(searchField()).toHaveValue(entry);
    // The scanner types into the field as it stands, without a click first.
    const field = searchField() as HTMLInputElement;
    await waitFor(() => expect([field.selectionStart, field.selectionEnd]).toEqual([0, entry.length]));
    await userEvent.keyboard("OIL-1L{Enter}");
    await waitFor(() => expect(cartLines()).toEqual([["OIL-1L", "PKR 620.00 × 1"]]));
    expect(searchField()).toHaveValue("");
  });

  it("scans typed faster than their look-ups each land whole, in order", async () => {
    await readyTill();
    const scanner = userEvent.setup({ delay: null });
    searchField().focus();
    await scanner.keyboard("OIL-1L{Enter}NOPE-1{Enter}sku010{Enter}5000000000010{Enter}2*tea{Enter}BAD-CODE{Enter}");
    await waitFor(() =>
      expect(cartLines()).toEqual([
        ["OIL-1L", "PKR 620.00 × 1"],
        ["SKU010", "PKR 100.00 × 2"],
        ["TEA", "PKR 100.00 × 2"],
      ]),
    );
    // Each refusal of the burst keeps its message: a later good entry clears none.
    await waitFor(() =>
      expect(screen.getAllByTestId("till-error").map((alert) => alert.textContent)).toEqual([
        'No item found for "NOPE-1".',
        'No item found for "BAD-CODE".',
      ]),
    );
    // The last code, refused, comes back alone, for the next scan to replace.
    await waitFor(() => expect(searchField()).toHaveValue("BAD-CODE"));
  });

  it.each([
    { button: "Remove Tea 100g", presses: 1 },
    { button: "Less Tea 100g", presses: 2 },
  ])(
    "a line taken away by $button from the keyboard gives the focus back to the search field",
    async ({ button, presses }) => {
      await readyTill();
      await userEvent.type(searchField(), "2*SKU010{Enter}");
      await waitFor(() => expect(cartLines()).toEqual([["SKU010", "PKR 100.00 × 2"]]));
      screen.getByRole("button", { name: button }).focus();
      for (let press = 0; press < presses; press += 1) await userEvent.keyboard("{Enter}");
      expect(cartLines()).toEqual([]);
      expect(searchField()).toHaveFocus();
    },
  );

  it("a fractional quantity can be typed from 0, and a field left empty removes the line", async () => {
    await readyTill();
    await userEvent.type(searchField(), "TEA{Enter}");
    await waitFor(() => expect(cartLines()).toEqual([["TEA", "PKR 100.00 × 1"]]));
    const quantity = screen.getByRole("spinbutton", { name: "Quantity of Tea Loose" });
    await userEvent.clear(quantity);
    await userEvent.type(quantity, "0.5");
    expect(cartLines()).toEqual([["TEA", "PKR 100.00 × 0.5"]]);
    expect(screen.getByTestId("subtotal")).toHaveTextContent("PKR 50.00");
    expect(quantity).toHaveFocus();
    // Enter leaves the field for the search field, where the next scan goes.
    await userEvent.keyboard("{Enter}");
    expect(searchField()).toHaveFocus();
    await userEvent.clear(quantity);
    expect(cartLines()).toEqual([["TEA", "PKR 100.00 × 0.5"]]);
    await userEvent.keyboard("{Enter}");
    expect(cartLines()).toEqual([]);
    expect(searchField()).toHaveFocus();
  });

  it("refuses what is out of stock, with totals worked out from the cart", async () => {
    await readyTill();
    const tile = (code: string) => screen.getAllByTestId("catalog-tile").find((t) => t.dataset.itemCode === code)!;
    await userEvent.click(tile("EMPTY-SHELF"));
    expect(await screen.findByTestId("till-error")).toHaveTextContent("Empty Shelf Item is out of stock.");
    await userEvent.click(tile("CHARGER-USB"));
    await userEvent.click(tile("CHARGER-USB"));
    expect(within(tile("CHARGER-USB")).getByText("Out")).toBeInTheDocument();
    await userEvent.click(tile("CHARGER-USB"));
    expect(screen.getAllByTestId("till-error").map((alert) => alert.textContent)).toEqual([
      "Empty Shelf Item is out of stock.",
      "Only 2 of USB Phone Charger left in stock.",
    ]);
    expect(cartLines()).toEqual([["CHARGER-USB", "PKR 1200.00 × 2"]]);
    expect(screen.getByTestId("subtotal")).toHaveTextContent("PKR 2400.00");
    expect(screen.getByTestId("estimated-tax")).toHaveTextContent("PKR 120.00");
    expect(screen.getByTestId("estimated-total")).toHaveTextContent("PKR 2520.00");
  });

  it("caps a line discount at the item's maximum", async () => {
    await readyTill();
    await userEvent.type(searchField(), "RICE-5KG{Enter}");
    const discount = await screen.findByRole("textbox", { name: "Discount on Basmati Rice 5kg" });
    await userEvent.type(discount, "50");
    expect(discount).toHaveValue("10");
    expect(screen.getByTestId("subtotal")).toHaveTextContent("PKR 1665.00");
  });

  it("a line discount that isn't a percentage is refused with what to type, and the line keeps its discount", async () => {
    await readyTill();
    await userEvent.type(searchField(), "RICE-5KG{Enter}");
    const discount = await screen.findByRole("textbox", { name: "Discount on Basmati Rice 5kg" });
    await userEvent.type(discount, "5");
    for (const text of ["5,5", "5..", "5a"]) {
      await userEvent.clear(discount);
      await userEvent.type(discount, "5");
      await userEvent.type(discount, text.slice(1));
      expect(discount).toHaveValue(text);
      expect(screen.getByText(`"${text}" isn't a percentage. Type digits, like 10 or 12.5.`)).toHaveRole("alert");
      expect(screen.getByTestId("subtotal")).toHaveTextContent("PKR 1757.50");
    }
    await userEvent.clear(discount);
    await userEvent.type(discount, "2.5");
    expect(screen.queryByText(/isn't a percentage/)).toBeNull();
    expect(screen.getByTestId("subtotal")).toHaveTextContent("PKR 1803.75");
  });

  it("an answer to an older search never replaces the hits of a newer one", async () => {
    await readyTill();
    const real = (await vi.importActual<typeof import("@/data")>("@/data")).searchItems;
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let lateAnswer: Promise<data.CatalogItem[]> | null = null;
    vi.mocked(data.searchItems).mockImplementation((search) => {
      if (search?.query !== "r") return real(search);
      lateAnswer = held.then(() => real(search));
      return lateAnswer;
    });
    const shownBefore = tileCodes();
    await userEvent.type(searchField(), "ri");
    // One search at a time: "ri" waits for the held "r", which may not show.
    expect(vi.mocked(data.searchItems).mock.calls.some(([search]) => search?.query === "ri")).toBe(false);
    expect(tileCodes()).toEqual(shownBefore);
    release();
    await act(async () => {
      await lateAnswer;
    });
    expect(lateAnswer).not.toBeNull();
    await waitFor(() => expect(tileCodes()).toEqual(["RICE-5KG"]));
    vi.mocked(data.searchItems).mockImplementation(real);
  });

  it("F9 takes back the last addition and Escape clears the field and the error", async () => {
    await readyTill();
    await userEvent.type(searchField(), "2*RICE-5KG{Enter}");
    await userEvent.type(searchField(), "OIL-1L{Enter}");
    await waitFor(() => expect(cartLines()).toHaveLength(2));
    await userEvent.keyboard("{F9}");
    await waitFor(() => expect(cartLines()).toEqual([["RICE-5KG", "PKR 1850.00 × 2"]]));
    await waitFor(() => expect(screen.getByTestId("till-notice")).toHaveTextContent("Removed 1 × Cooking Oil 1L"));
    await userEvent.type(searchField(), "nothing-like-this{Enter}");
    expect(await screen.findByTestId("till-error")).toBeInTheDocument();
    await userEvent.keyboard("{Escape}");
    expect(searchField()).toHaveValue("");
    expect(screen.queryByTestId("till-error")).not.toBeInTheDocument();
    expect(cartLines()).toHaveLength(1);
    await userEvent.keyboard("{F9}");
    await waitFor(() => expect(cartLines()).toEqual([]));
    await userEvent.keyboard("{F9}");
    expect(screen.getByText("No items yet.")).toBeInTheDocument();
  });

  it("F9 leaves the cart alone while the checkout shows it", async () => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    const CheckoutProbe = ({ cart, onClose }: CheckoutFlowProps) => (
      <button onClick={onClose}>{`Back to cart (${cart.length} lines)`}</button>
    );
    renderTill(vi.fn(), { checkout: CheckoutProbe });
    await waitFor(() => expect(tileCodes().length).toBeGreaterThan(0));
    await userEvent.type(searchField(), "RICE-5KG{Enter}");
    await userEvent.type(searchField(), "OIL-1L{Enter}");
    await waitFor(() => expect(cartLines()).toHaveLength(2));

    await userEvent.click(screen.getByRole("button", { name: "Complete sale" }));
    await screen.findByRole("button", { name: "Back to cart (2 lines)" });
    await userEvent.keyboard("{F9}");
    await userEvent.click(screen.getByRole("button", { name: "Back to cart (2 lines)" }));
    expect(cartLines().map(([code]) => code)).toEqual(["RICE-5KG", "OIL-1L"]);
    // Back at the cart, F9 takes back the last addition as before.
    await userEvent.keyboard("{F9}");
    await waitFor(() => expect(cartLines().map(([code]) => code)).toEqual(["RICE-5KG"]));
  });

  it("Tab from the search field reaches every cart line and Complete sale, and a field left by Tab keeps its way", async () => {
    server.state.bootstrap.items.push(serverItem("SOAP", "Bath Soap", { max_discount: 10 }));
    await readyTill();
    for (const code of ["SOAP", "TEA", "OIL-1L"]) await userEvent.type(searchField(), `${code}{Enter}`);
    await waitFor(() => expect(cartLines()).toHaveLength(3));

    const completeSale = screen.getByRole("button", { name: "Complete sale" });
    const reached = new Set<string>();
    const passed: Element[] = [];
    let searchFocused = 0;
    searchField().addEventListener("focus", () => (searchFocused += 1));
    for (let step = 0; step < 100 && document.activeElement !== completeSale; step += 1) {
      await userEvent.tab();
      passed.push(document.activeElement!);
      const line = document.activeElement?.closest<HTMLElement>('[data-testid="cart-line"]');
      if (line) reached.add(line.dataset.itemCode!);
    }
    expect(completeSale).toHaveFocus();
    expect([...reached]).toEqual(["SOAP", "TEA", "OIL-1L"]);
    expect(passed).not.toContain(searchField());
    expect(searchFocused).toBe(0);
    // Both fields a line can have were passed through, and left by Tab for the control after them.
    expect(passed).toContain(screen.getByRole("textbox", { name: "Discount on Bath Soap" }));
    expect(passed).toContain(screen.getByRole("spinbutton", { name: "Quantity of Tea Loose" }));

    // And back: Shift+Tab from the discount goes to the line's plus button.
    screen.getByRole("textbox", { name: "Discount on Bath Soap" }).focus();
    await userEvent.tab({ shift: true });
    expect(screen.getByRole("button", { name: "More Bath Soap" })).toHaveFocus();
    // Left for nowhere (Enter in the quantity), the focus goes back to the search field.
    await userEvent.type(screen.getByRole("spinbutton", { name: "Quantity of Tea Loose" }), "{Enter}");
    expect(searchField()).toHaveFocus();
  });

  it.each([
    { way: "the trash button", empty: () => userEvent.click(screen.getByRole("button", { name: "Remove Tea Loose" })) },
    { way: "the minus button", empty: () => userEvent.click(screen.getByRole("button", { name: "Less Tea Loose" })) },
    {
      way: "an emptied quantity field",
      empty: async () => {
        await userEvent.clear(screen.getByRole("spinbutton", { name: "Quantity of Tea Loose" }));
        await userEvent.tab();
      },
    },
  ])("a cart emptied by $way drops the quotation it was loaded from", async ({ empty }) => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    let controls: TillCartControls | null = null;
    const CheckoutProbe = ({ quotation, onClose }: CheckoutFlowProps) => (
      <button onClick={onClose}>{`quotation ${quotation ?? "none"}`}</button>
    );
    renderTill(vi.fn(), {
      checkout: CheckoutProbe,
      cartHandlers: (given) => {
        controls = given;
        const ignore = () => {};
        return {
          loadQuotationIntoCart: ignore,
          holdCurrentCart: ignore,
          resumeHeldSale: ignore,
          cancelHeldSale: ignore,
        };
      },
    });
    await waitFor(() => expect(tileCodes().length).toBeGreaterThan(0));
    const tea = await data.findItemByCodeOrBarcode("TEA");
    if (!tea) throw new Error("no TEA in the catalogue");
    act(() => controls?.replaceCart([{ item: tea, qty: 0.1, discountPercentage: 0 }], "SAL-QTN-0001"));
    await userEvent.click(screen.getByRole("button", { name: "Complete sale" }));
    await userEvent.click(await screen.findByRole("button", { name: "quotation SAL-QTN-0001" }));

    await empty();
    expect(await screen.findByText("No items yet.")).toBeInTheDocument();
    await userEvent.type(searchField(), "OIL-1L{Enter}");
    await waitFor(() => expect(cartLines()).toEqual([["OIL-1L", expect.stringMatching(/ × 1$/)]]));
    await userEvent.click(screen.getByRole("button", { name: "Complete sale" }));
    expect(await screen.findByRole("button", { name: "quotation none" })).toBeInTheDocument();
  });

  // Stand-ins for the child screens: each only offers its way back.
  const leave = (name: string, action: () => void) => <button onClick={action}>{name}</button>;
  const childProbes: Partial<ChildProbes> = {
    printerSettings: ({ onClose }) => leave("Leave", onClose),
    returns: ({ onClose }) => leave("Leave", onClose),
    expense: ({ onClose }) => leave("Leave", onClose),
    quotations: ({ onClose }) => leave("Leave", onClose),
    holdDialog: ({ onCancel }) => leave("Leave", onCancel),
    checkout: ({ onClose, onCompleted }) => (
      <>
        {leave("Back to cart", onClose)}
        {leave("New sale", () => onCompleted(true))}
      </>
    ),
  };

  it.each([
    { child: "printer settings", open: "Printer", back: "Leave" },
    { child: "returns", open: "Returns & Corrections", back: "Leave" },
    { child: "expenses", open: "Record expense", back: "Leave" },
    { child: "quotations", open: "Quotations", back: "Leave" },
    { child: "the hold dialog", open: "Hold sale", back: "Leave" },
    { child: "checkout", open: "Complete sale", back: "Back to cart" },
    { child: "checkout", open: "Complete sale", back: "New sale" },
  ])("after $child closes by $back, the next scan lands in the cart", async ({ open, back }) => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    renderTill(vi.fn(), childProbes);
    await waitFor(() => expect(tileCodes().length).toBeGreaterThan(0));
    await userEvent.type(searchField(), "OIL-1L{Enter}");
    await waitFor(() => expect(cartLines()).toHaveLength(1));

    await userEvent.click(screen.getByRole("button", { name: open }));
    await userEvent.click(await screen.findByRole("button", { name: back }));
    await waitFor(() => expect(searchField()).toHaveFocus());
    // A scanner types into whatever has the focus, without a click first.
    await userEvent.keyboard("RICE-5KG{Enter}");
    await waitFor(() => expect(cartLines().map(([code]) => code)).toContain("RICE-5KG"));
  });

  it("refusals stay through later entries and a trip to the checkout, and a new sale clears them all", async () => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    renderTill(vi.fn(), childProbes);
    await waitFor(() => expect(tileCodes().length).toBeGreaterThan(0));
    const scanner = userEvent.setup({ delay: null });
    searchField().focus();
    await scanner.keyboard("NOPE-1{Enter}OIL-1L{Enter}3*CHARGER-USB{Enter}RICE-5KG{Enter}");
    await waitFor(() => expect(cartLines().map(([code]) => code)).toEqual(["OIL-1L", "RICE-5KG"]));
    const refusals = () => screen.queryAllByTestId("till-error").map((alert) => alert.textContent);
    expect(refusals()).toEqual(['No item found for "NOPE-1".', "Only 2 of USB Phone Charger left in stock."]);

    await userEvent.click(screen.getByRole("button", { name: "Complete sale" }));
    await userEvent.click(await screen.findByRole("button", { name: "Back to cart" }));
    await waitFor(() => expect(searchField()).toHaveFocus());
    expect(refusals()).toHaveLength(2);

    await userEvent.click(screen.getByRole("button", { name: "Complete sale" }));
    await userEvent.click(await screen.findByRole("button", { name: "New sale" }));
    expect(await screen.findByText("No items yet.")).toBeInTheDocument();
    expect(refusals()).toEqual([]);
  });

  it("two columns from the window's opening width: the cart beside the catalogue, one column below", async () => {
    await readyTill();
    // jsdom draws nothing: the tracks are checked as written (the window
    // test measures them). At 800 by 600 a cart below the catalogue put its
    // total and "Complete sale" under the fold.
    const layout = screen.getByTestId("till-layout");
    expect(layout.className).toMatch(/(^| )md:grid-cols-\[minmax\(0,1fr\)_20rem\]( |$)/);
    expect(layout.className).toMatch(/(^| )md:grid-rows-1( |$)/);
    // The catalogue side may shrink below its toolbar's width, so the cart
    // keeps its 440px inside the window.
    expect(layout.className).toMatch(/(^| )lg:grid-cols-\[minmax\(0,1fr\)_440px\]( |$)/);
    // Narrower than any till's window, one column that scrolls.
    expect(layout.className).toMatch(/(^| )grid-rows-\[minmax\(24rem,1fr\)_max-content\]( |$)/);
    expect(layout.className).toMatch(/(^| )overflow-y-auto( |$)/);
    // The toolbar wraps rather than hiding its last buttons behind a scroll.
    expect(screen.getByRole("button", { name: "Refresh catalog" }).parentElement?.className).toMatch(
      /(^| )flex-wrap( |$)/,
    );
  });

  it("the tiles' grid takes its size from its column alone, so a change beside it does not lay its tiles out again", async () => {
    await readyTill();
    const grid = screen.getAllByTestId("catalog-tile")[0]!.parentElement!;
    // Contained in every way: its tiles never size it (it fills the column
    // and scrolls), and nothing outside it redraws them.
    expect(grid.className).toMatch(/(^| )\[contain:strict\]( |$)/);
    expect(grid.className).toMatch(/(^| )flex-1( |$)/);
    expect(grid.className).toMatch(/(^| )overflow-y-auto( |$)/);
  });

  it("the search field, its column and the cart are each laid out alone, so a key or a cart line lays out and paints nothing beside it", async () => {
    await readyTill();
    const field = screen.getByRole("textbox", { name: "Search" });
    const column = field.parentElement!;
    const cart = screen.getByText(/^Cart · /).closest('[data-slot="card"]')!;
    // Their size comes from outside (the field's own height and width, the
    // layout's grid cell), never from what they hold. Their paint is not
    // contained: the field's focus ring draws outside its box.
    for (const [element, contained] of [
      [field, /(^| )\[contain:size_layout_style\]( |$)/],
      [column, /(^| )\[contain:size_layout_style\]( |$)/],
      // One column below md: the cart then takes its natural height.
      [cart, /(^| )md:\[contain:size_layout_style\]( |$)/],
    ] as const) {
      expect(element.className).toMatch(contained);
    }
    expect(field.className).toMatch(/(^| )h-8( |$)/);
    expect(field.className).toMatch(/(^| )w-full( |$)/);
  });

  it("tells the work above the till of every read of the open shift, each once, even when nothing changed", async () => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    // No server: the silent refresh reads nothing again behind the test's back.
    server.drop("*");
    const onOpenShiftRead = vi.fn();
    const { closeShiftTriggerRef, onConnectivityChange } = renderTill(vi.fn(), {}, { onReady: [], onOpenShiftRead });
    await waitFor(() => expect(onConnectivityChange).toHaveBeenCalledWith(false));
    await waitFor(() => expect(onOpenShiftRead).toHaveBeenCalledTimes(1));
    expect(onOpenShiftRead).toHaveBeenCalledWith(true, expect.objectContaining({ credentials, cashier }));

    // Close till reads the shift again: the same shift, told again.
    act(() => closeShiftTriggerRef.current?.());
    await waitFor(() => expect(onOpenShiftRead).toHaveBeenCalledTimes(2));
    expect(onOpenShiftRead.mock.calls.map(([found]) => found)).toEqual([true, true]);
  });

  it("Close till reads the open shift again, so an opening synced since shows as synced", async () => {
    await replaceCatalog(server.state.bootstrap as unknown as data.CatalogBootstrap);
    const shift = await data.getOpenShift();
    if (!shift) throw new Error("no open shift");
    await data.resetShiftOpenToPending(shift.id);
    const CloseTillProbe = ({ shift: shown }: CloseTillScreenProps) => <p>{`opening ${shown.openSyncStatus}`}</p>;
    // No server: the silent refresh reads nothing again behind the test's back.
    server.drop("*");
    const { closeShiftTriggerRef, onConnectivityChange } = renderTill(vi.fn(), { closeTill: CloseTillProbe });
    await waitFor(() => expect(tileCodes().length).toBeGreaterThan(0));
    await waitFor(() => expect(onConnectivityChange).toHaveBeenCalledWith(false));

    // The outbox sends the opening while the till shows its main layout.
    await data.markShiftOpenSynced(shift.id, "POS-SHIFT-0042");
    act(() => closeShiftTriggerRef.current?.());
    expect(await screen.findByText("opening synced")).toBeInTheDocument();
  });
});
