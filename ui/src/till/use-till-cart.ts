// The till's cart: lines changed under the stock rule, undo of the latest
// adds, the quotation it was loaded from, held sales and their reminder.
import { useCallback, useMemo, useRef, useState } from "react";
import { listHeldSales, type CatalogItem, type HeldSale } from "@/data";
import {
  addToCart,
  decreaseLineQty,
  emptyCart,
  increaseLineQty,
  removeLine,
  setLineDiscount,
  setLineQtyFromField,
  heldSaleReminderTick,
  undoLastAdd,
  type Announcements,
  type Cart,
  type CartChange,
  type CartLine,
} from "./cart";
import type { TillCartControls } from "./held";
import { settleWhile, useLatest, useMounted } from "./use-latest";

/** The cart together with the quotation it was loaded from. */
export interface CartState {
  cart: Cart;
  quotation: string | null;
}

export type CartAction =
  { type: "apply"; cart: Cart } | { type: "replace"; lines: readonly CartLine[]; quotation: string | null };

export const emptyCartState: CartState = { cart: emptyCart, quotation: null };

export function cartReducer(state: CartState, action: CartAction): CartState {
  switch (action.type) {
    case "apply":
      // A cart emptied line by line no longer belongs to the quotation it was
      // loaded from: a later sale must not be linked to it.
      return { cart: action.cart, quotation: action.cart.lines.length === 0 ? null : state.quotation };
    case "replace":
      return {
        cart: { lines: action.lines, undo: [] },
        quotation: action.lines.length > 0 ? action.quotation : null,
      };
  }
}

export interface CartNeeds {
  allowNegativeStock: boolean;
  setErrorMessage: (text: string | null) => void;
  showNotice: (text: string | null) => void;
  focusSearch: () => void;
  setHeldCount: (held: number) => void;
  refreshCounts: () => void;
}

export function useTillCart(needs: CartNeeds) {
  const { setErrorMessage, showNotice, focusSearch, setHeldCount, refreshCounts } = needs;
  const mounted = useMounted();
  const settle = useMemo(() => settleWhile(mounted), [mounted]);
  const [state, setState] = useState<CartState>(emptyCartState);
  // Read and written at once: a scanner's entries arrive faster than renders.
  const stateRef = useRef<CartState>(emptyCartState);
  const [reminderText, setReminderText] = useState<string | null>(null);
  const [heldSales, setHeldSales] = useState<HeldSale<CartLine>[]>([]);
  const announcements = useRef<Announcements>(new Map());
  const allowNegativeRef = useLatest(needs.allowNegativeStock);

  const dispatch = useCallback((action: CartAction) => {
    stateRef.current = cartReducer(stateRef.current, action);
    setState(stateRef.current);
  }, []);
  const applyCart = useCallback((cart: Cart) => dispatch({ type: "apply", cart }), [dispatch]);
  const replaceCart = useCallback(
    (lines: readonly CartLine[], quotation: string | null) => dispatch({ type: "replace", lines, quotation }),
    [dispatch],
  );
  const current = useCallback(() => stateRef.current.cart, []);
  const policy = useCallback(() => ({ allowNegativeStock: allowNegativeRef.current }), [allowNegativeRef]);

  /** Applies a change the stock rule may refuse; a refusal becomes the error message. */
  const applyChange = useCallback(
    (change: CartChange): boolean => {
      if (!change.ok) {
        setErrorMessage(change.error);
        return false;
      }
      applyCart(change.cart);
      return true;
    },
    [applyCart, setErrorMessage],
  );

  /** Adds to the cart; answers the stock rule's refusal, shown as an error, or null once added. */
  const tryAdd = useCallback(
    (item: CatalogItem, qty: number): string | null => {
      const change = addToCart(stateRef.current.cart, item, qty, policy());
      if (!applyChange(change)) return change.ok ? null : change.error;
      focusSearch();
      return null;
    },
    [applyChange, policy, focusSearch],
  );

  const pressTile = useCallback((item: CatalogItem) => void tryAdd(item, 1), [tryAdd]);

  const undo = useCallback(() => {
    const undone = undoLastAdd(stateRef.current.cart);
    if (!undone) return;
    applyCart(undone.cart);
    showNotice(undone.notice);
    focusSearch();
  }, [applyCart, showNotice, focusSearch]);

  const reminderTick = useCallback(() => {
    settle(listHeldSales<CartLine>(), (list) => {
      const tick = heldSaleReminderTick(list, Date.now(), announcements.current);
      announcements.current = tick.announcements;
      setHeldCount(tick.heldCount);
      if (tick.text !== undefined) setReminderText(tick.text);
    });
  }, [settle, setHeldCount]);

  const controls: TillCartControls = {
    lines: () => stateRef.current.cart.lines,
    quotation: () => stateRef.current.quotation,
    replaceCart,
    setHeldSales,
    forgetAnnouncement: (id) => {
      const next = new Map(announcements.current);
      next.delete(id);
      announcements.current = next;
    },
    refreshCounts,
    focusSearch,
  };

  /** What the cart panel's line controls do; the same from one drawing to the next. */
  const lineEdits = useMemo(
    () => ({
      onRemove: (line: CartLine) => applyCart(removeLine(current(), line.item.itemCode)),
      onMinus: (line: CartLine) => applyCart(decreaseLineQty(current(), line)),
      onPlus: (line: CartLine) => void applyChange(increaseLineQty(current(), line, policy())),
      onQtyField: (line: CartLine, text: string) =>
        void applyChange(setLineQtyFromField(current(), line.item.itemCode, text, policy())),
      onDiscount: (line: CartLine, percent: number) =>
        applyCart(setLineDiscount(current(), line.item.itemCode, percent)),
    }),
    [applyCart, applyChange, current, policy],
  );

  /** Reads the held sales and hands them over to be shown. */
  const readHeldSales = useCallback(
    (show: () => void) => {
      settle(listHeldSales<CartLine>(), (list) => {
        setHeldSales(list);
        show();
      });
    },
    [settle],
  );

  return {
    cart: state.cart,
    quotation: state.quotation,
    replaceCart,
    lineEdits,
    tryAdd,
    pressTile,
    undo,
    reminderText,
    dismissReminder: () => setReminderText(null),
    reminderTick,
    heldSales,
    readHeldSales,
    controls,
  };
}

export type TillCart = ReturnType<typeof useTillCart>;
