// The till's handlers that replace its cart whole: loading a quotation,
// holding the cart, resuming and cancelling a held sale. Each resolves once
// done (the screen that asked then closes) and rejects when a local step
// fails, leaving the cart as it was.
import type { OpenQuotation } from "@/api";
import { findItemByCodeOrBarcode, insertHeldSale, listHeldSales, takeHeldSale, type HeldSale } from "@/data";
import type { CartLine } from "@/till/cart";

/** What the till's cart looks like to the handlers that replace it whole. */
export interface TillCartControls {
  lines: () => readonly CartLine[];
  quotation: () => string | null;
  /** Replaces the cart, its quotation reference and empties the undo history. */
  replaceCart: (lines: readonly CartLine[], quotation: string | null) => void;
  setHeldSales: (list: HeldSale<CartLine>[]) => void;
  /** Drops a held sale's entry from the reminder's announcements. */
  forgetAnnouncement: (heldSaleId: string) => void;
  refreshCounts: () => void;
  focusSearch: () => void;
}

export interface CartHandlers {
  loadQuotationIntoCart: (quotation: OpenQuotation) => void | Promise<void>;
  holdCurrentCart: (label: string | null) => void | Promise<void>;
  resumeHeldSale: (held: HeldSale<CartLine>) => void | Promise<void>;
  cancelHeldSale: (held: HeldSale<CartLine>) => void | Promise<void>;
}

/** The cart lines of a quotation: its items found in the catalogue, at the quoted rates. */
export async function quotationLines(quotation: OpenQuotation): Promise<CartLine[]> {
  const lines: CartLine[] = [];
  for (const quoted of quotation.items) {
    const item = await findItemByCodeOrBarcode(quoted.item_code);
    if (item) lines.push({ item: { ...item, price: quoted.rate }, qty: quoted.qty, discountPercentage: 0 });
  }
  return lines;
}

export async function loadQuotationIntoCart(controls: TillCartControls, quotation: OpenQuotation): Promise<void> {
  const lines = await quotationLines(quotation);
  controls.replaceCart(lines, lines.length > 0 ? quotation.name : null);
}

export async function holdCurrentCart(controls: TillCartControls, label: string | null): Promise<void> {
  const cart = controls.lines();
  // A second hold right after the first finds the cart empty: nothing to park.
  if (cart.length > 0) {
    await insertHeldSale<CartLine>({ label, cart: [...cart], quotationRef: controls.quotation() });
  }
  controls.replaceCart([], null);
  controls.refreshCounts();
}

export class HeldSaleGone extends Error {
  constructor() {
    super("This held sale has already been resumed or cancelled.");
    this.name = "HeldSaleGone";
  }
}

/**
 * Parks the current cart (when it has lines), takes the held sale out of the
 * store, and only then puts its cart into the till, so one held sale can
 * never be sold twice. When it can't be taken, the parked cart is taken back
 * out and the till keeps its cart.
 */
export async function resumeHeldSale(controls: TillCartControls, held: HeldSale<CartLine>): Promise<void> {
  const current = controls.lines();
  const parkedId =
    current.length > 0
      ? await insertHeldSale<CartLine>({ label: null, cart: [...current], quotationRef: controls.quotation() })
      : null;
  let taken: boolean;
  try {
    taken = await takeHeldSale(held.id);
  } catch (error) {
    if (parkedId !== null) await takeHeldSale(parkedId).catch(() => {});
    throw error;
  }
  if (!taken) {
    if (parkedId !== null) await takeHeldSale(parkedId).catch(() => {});
    controls.forgetAnnouncement(held.id);
    controls.refreshCounts();
    throw new HeldSaleGone();
  }
  controls.forgetAnnouncement(held.id);
  controls.replaceCart(held.cart ?? [], held.quotationRef ?? null);
  controls.refreshCounts();
}

export async function cancelHeldSale(controls: TillCartControls, held: HeldSale<CartLine>): Promise<void> {
  await takeHeldSale(held.id);
  controls.forgetAnnouncement(held.id);
  const list = await listHeldSales<CartLine>();
  controls.setHeldSales(list);
  controls.refreshCounts();
}

/**
 * The handlers behind the quotations, hold and held-sales screens, for a
 * till's cart controls.
 * One cart replacement runs at a time: a second load, hold, resume or cancel
 * started while one runs (a double click, Enter pressed twice) does nothing
 * of its own and answers when the running one ends.
 */
export function createCartHandlers(): (controls: TillCartControls) => CartHandlers {
  let running: Promise<void> | null = null;
  const once = (work: () => Promise<void>): Promise<void> => {
    if (running) return running;
    const started = work().finally(() => {
      running = null;
    });
    running = started;
    return started;
  };
  return (controls) => ({
    loadQuotationIntoCart: (quotation) => once(() => loadQuotationIntoCart(controls, quotation)),
    holdCurrentCart: (label) => once(() => holdCurrentCart(controls, label)),
    resumeHeldSale: (held) => once(() => resumeHeldSale(controls, held)),
    cancelHeldSale: (held) => once(() => cancelHeldSale(controls, held)),
  });
}
