// The signed-in cashier's working screen: the catalogue as searchable tiles,
// the search field that takes typed and scanned codes, the cart, and the
// place where every other selling screen is shown.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { isApiError, type BackupConfig } from "@/api";
import {
  countFailedSales,
  countHeldSales,
  countPendingSales,
  countShiftsNeedingSync,
  findItemByCodeOrBarcode,
  getOpenShift,
  listHeldSales,
  listItemGroups,
  readAllowNegativeStock,
  readExpenseCategories,
  readOutlet,
  readPaymentMethods,
  readReceiptSettings,
  readTaxTemplate,
  searchItems,
  countItems,
  type CatalogItem,
  type HeldSale,
  type ItemGroupCount,
  type LocalShift,
  type Outlet,
  type PaymentMethod,
  type TaxTemplate,
} from "@/data";
import { Alert, AlertDescription, Button, CentredCard, Input } from "@/kit";
import { receiptConfigFromServer, type ReceiptConfig } from "@/printing";
import type { DeviceCredentials, LocalCashier } from "@/access";
import { bootstrapErrorText, bootstrapRunner, type BootstrapResult } from "./bootstrap";
import {
  addToCart,
  cartSubtotal,
  computeTax,
  decreaseLineQty,
  emptyCart,
  heldSaleReminderTick,
  inCartQty,
  increaseLineQty,
  removeLine,
  setLineDiscount,
  setLineQtyFromField,
  shortNumber,
  undoLastAdd,
  REMINDER_INTERVAL_MS,
  type Announcements,
  type Cart,
  type CartChange,
  type CartLine,
} from "./cart";
import { CartPanel } from "./CartPanel";
import { CatalogTile, keepSearchFocus } from "./CatalogTile";
import { isQtyCodeEntry, parseQtyCode } from "./qty-code";
import {
  noRequests,
  pickView,
  RouteSlot,
  useTillExtensions,
  type CartHandlers,
  type ChildRequests,
  type TillCartControls,
  type TillReadyContext,
  type TillState,
} from "./routing";
import { useTillKeys } from "./keys";

export const SILENT_REFRESH_MS = 300_000;
export const NOTICE_MS = 1_500;

export interface TillScreenProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  onLogOut: () => void;
  onShiftOpenChange: (open: boolean) => void;
  closeShiftTriggerRef: { current: (() => void) | null };
  onConnectivityChange: (online: boolean) => void;
}

interface Hits {
  items: CatalogItem[];
  /** The trimmed text and group they were searched for. */
  query: string;
  group: string | null;
}

interface Counts {
  failed: number;
  pending: number;
  shiftsNeedingSync: number;
  held: number;
}

const noHandlers: CartHandlers = {
  loadQuotationIntoCart: () => {},
  holdCurrentCart: () => {},
  resumeHeldSale: () => {},
  cancelHeldSale: () => {},
};

/** The latest value, readable from callbacks that outlive a render. */
function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}

function CentredLine({ children }: { children: ReactNode }) {
  return <p className="flex h-full items-center justify-center text-sm text-muted-foreground">{children}</p>;
}

/** The number of columns a CSS grid shows now; 1 without one. */
function gridColumns(grid: HTMLElement | null): number {
  if (!grid) return 1;
  const template = getComputedStyle(grid).gridTemplateColumns.trim();
  return Math.max(1, template === "" || template === "none" ? 1 : template.split(/\s+/).length);
}

const arrowMoves: Record<string, (columns: number) => number> = {
  ArrowRight: () => 1,
  ArrowLeft: () => -1,
  ArrowDown: (columns) => columns,
  ArrowUp: (columns) => -columns,
};

export function TillScreen(props: TillScreenProps) {
  const { credentials, cashier, closeShiftTriggerRef } = props;
  const extensions = useTillExtensions();
  const latestExtensions = useLatest(extensions);
  const latestProps = useLatest(props);
  const connectivity = useCallback((online: boolean) => latestProps.current.onConnectivityChange(online), [latestProps]);

  const [tillState, setTillState] = useState<TillState>("checking");
  const [bootstrapError, setBootstrapError] = useState<string | null>(null);
  const [outlet, setOutlet] = useState<Outlet | null>(null);
  const [hasManager, setHasManager] = useState(true);
  const [searchText, setSearchText] = useState("");
  const [hits, setHits] = useState<Hits>({ items: [], query: "", group: null });
  const [itemGroups, setItemGroups] = useState<ItemGroupCount[]>([]);
  const [selectedGroup, setSelectedGroup] = useState<string | null>(null);
  const [highlight, setHighlight] = useState({ position: 0, source: "mouse" as "mouse" | "keyboard" });
  const [cart, setCart] = useState<Cart>(emptyCart);
  const [quotationRef, setQuotationRef] = useState<string | null>(null);
  const [reminderText, setReminderText] = useState<string | null>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [notice, setNoticeText] = useState<string | null>(null);
  const [paymentMethods, setPaymentMethods] = useState<PaymentMethod[]>([]);
  const [taxTemplate, setTaxTemplate] = useState<TaxTemplate | null>(null);
  const [expenseCategories, setExpenseCategories] = useState<string[]>([]);
  const [allowNegativeStock, setAllowNegativeStock] = useState(false);
  const [receiptConfig, setReceiptConfig] = useState<ReceiptConfig | null>(null);
  const [counts, setCounts] = useState<Counts>({ failed: 0, pending: 0, shiftsNeedingSync: 0, held: 0 });
  const [heldSalesList, setHeldSalesList] = useState<HeldSale<CartLine>[]>([]);
  const [openShift, setOpenShift] = useState<LocalShift | null>(null);
  const [shiftKnown, setShiftKnown] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [backupConfig, setBackupConfig] = useState<BackupConfig | null>(null);
  const [requests, setRequests] = useState<ChildRequests>(noRequests);

  const searchField = useRef<HTMLInputElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const mounted = useRef(true);
  const cartRef = useRef<Cart>(emptyCart);
  const quotationRefRef = useLatest(quotationRef);
  const searchTextRef = useLatest(searchText);
  const selectedGroupRef = useLatest(selectedGroup);
  const hitsRef = useLatest(hits);
  const highlightRef = useLatest(highlight);
  const allowNegativeRef = useLatest(allowNegativeStock);
  const openShiftRef = useLatest(openShift);
  const backupConfigRef = useLatest(backupConfig);
  const searchSeq = useRef(0);
  const announcements = useRef<Announcements>(new Map());
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const enterQueue = useRef<Promise<void>>(Promise.resolve());
  const bootstrap = useMemo(() => bootstrapRunner(), []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(noticeTimer.current);
    };
  }, []);

  /** Sets a value from a read started without waiting; a failed read changes nothing. */
  const settle = useCallback(<T,>(read: Promise<T>, set: (value: T) => void) => {
    read.then(
      (value) => {
        if (mounted.current) set(value);
      },
      () => {},
    );
  }, []);

  const focusSearch = useCallback(() => searchField.current?.focus(), []);

  const showNotice = useCallback((text: string | null) => {
    clearTimeout(noticeTimer.current);
    setNoticeText(text);
    if (text !== null) noticeTimer.current = setTimeout(() => setNoticeText(null), NOTICE_MS);
  }, []);

  // ---- searching ---------------------------------------------------------

  /** Runs a search; only the answer of the latest one asked for becomes the hits. */
  const runSearch = useCallback(async (text: string, group: string | null): Promise<CatalogItem[] | null> => {
    const seq = ++searchSeq.current;
    const items = await searchItems({ query: text, itemGroup: group ?? undefined });
    if (seq !== searchSeq.current || !mounted.current) return null;
    setHits({ items, query: text.trim(), group });
    setHighlight((current) => ({ ...current, position: 0 }));
    return items;
  }, []);

  const searchCurrent = useCallback(
    () => runSearch(searchTextRef.current, selectedGroupRef.current).catch(() => null),
    [runSearch, searchTextRef, selectedGroupRef],
  );

  useEffect(() => {
    if (tillState === "ready") void runSearch(searchText, selectedGroup).catch(() => null);
  }, [tillState, searchText, selectedGroup, runSearch]);

  // ---- local reads ------------------------------------------------------

  const loadReceiptConfig = useCallback(() => {
    settle(readReceiptSettings(), (settings) => {
      if (settings) setReceiptConfig(receiptConfigFromServer(settings));
    });
  }, [settle]);

  const refreshOpenShift = useCallback(() => {
    settle(getOpenShift(), (shift) => {
      setOpenShift(shift);
      setShiftKnown(true);
      openShiftRead(shift !== null);
    });
  }, [settle]);

  const readCount = useCallback(
    (key: keyof Counts, read: () => Promise<number>) =>
      settle(read(), (value) => setCounts((current) => ({ ...current, [key]: value }))),
    [settle],
  );

  const refreshCounts = useCallback(() => {
    readCount("failed", countFailedSales);
    readCount("pending", countPendingSales);
    readCount("held", countHeldSales);
    readCount("shiftsNeedingSync", countShiftsNeedingSync);
  }, [readCount]);

  /** Item groups and every setting the till keeps, read again. */
  const rereadSettings = useCallback(() => {
    settle(listItemGroups(), setItemGroups);
    settle(readPaymentMethods(), setPaymentMethods);
    settle(readTaxTemplate(), setTaxTemplate);
    settle(readExpenseCategories(), setExpenseCategories);
    settle(readAllowNegativeStock(), setAllowNegativeStock);
    loadReceiptConfig();
  }, [settle, loadReceiptConfig]);

  // ---- bootstraps -------------------------------------------------------

  const takeBootstrap = useCallback((result: BootstrapResult) => {
    if (!mounted.current) return;
    setHasManager(result.hasManager);
    setOutlet(result.outlet);
    setBackupConfig(result.backupConfig);
  }, []);

  const blockingBootstrap = useCallback(async () => {
    setTillState("syncing");
    setBootstrapError(null);
    try {
      takeBootstrap(await bootstrap(credentials));
      connectivity(true);
      if (mounted.current) setTillState("ready");
    } catch (error) {
      connectivity(isApiError(error));
      if (!mounted.current) return;
      setBootstrapError(bootstrapErrorText(error));
      setTillState("error");
    }
  }, [bootstrap, credentials, connectivity, takeBootstrap]);

  const silentRefresh = useCallback(async () => {
    try {
      takeBootstrap(await bootstrap(credentials));
    } catch (error) {
      connectivity(isApiError(error));
      return;
    }
    connectivity(true);
    if (!mounted.current) return;
    void searchCurrent();
    rereadSettings();
    refreshOpenShift();
  }, [bootstrap, credentials, connectivity, takeBootstrap, searchCurrent, rereadSettings, refreshOpenShift]);

  const refreshCatalog = useCallback(async () => {
    setRefreshing(true);
    setErrorMessage(null);
    showNotice(null);
    try {
      takeBootstrap(await bootstrap(credentials));
      connectivity(true);
      await searchCurrent();
      rereadSettings();
      refreshOpenShift();
      if (mounted.current) showNotice("Catalog refreshed.");
    } catch (error) {
      connectivity(isApiError(error));
      if (mounted.current) {
        setErrorMessage(
          isApiError(error) ? error.message : "Couldn't reach the server - still using the cached catalog.",
        );
      }
    } finally {
      if (mounted.current) setRefreshing(false);
    }
  }, [bootstrap, credentials, connectivity, takeBootstrap, searchCurrent, rereadSettings, refreshOpenShift, showNotice]);

  // Start: the cached catalogue at once with a refresh behind it, or the
  // blocking bootstrap on a till that has none. A failing count leaves "Loading...".
  const latestSilentRefresh = useLatest(silentRefresh);
  const latestBlockingBootstrap = useLatest(blockingBootstrap);
  useEffect(() => {
    let live = true;
    void (async () => {
      const itemCount = await countItems();
      if (!live) return;
      if (itemCount === 0) {
        await latestBlockingBootstrap.current();
        return;
      }
      const cachedOutlet = await readOutlet().catch(() => null);
      if (!live) return;
      setOutlet(cachedOutlet);
      setTillState("ready");
      void latestSilentRefresh.current();
    })().catch(() => {});
    return () => {
      live = false;
    };
  }, [latestBlockingBootstrap, latestSilentRefresh]);

  // ---- cart ---------------------------------------------------------------

  const applyCart = useCallback((next: Cart) => {
    cartRef.current = next;
    setCart(next);
    // A cart emptied line by line no longer belongs to the quotation it was
    // loaded from: a later sale must not be linked to it.
    if (next.lines.length === 0) setQuotationRef(null);
  }, []);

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
    [applyCart],
  );

  const tryAdd = useCallback(
    (item: CatalogItem, qty: number): boolean => {
      const added = applyChange(addToCart(cartRef.current, item, qty, policy()));
      if (added) focusSearch();
      return added;
    },
    [applyChange, policy, focusSearch],
  );

  const undo = useCallback(() => {
    const undone = undoLastAdd(cartRef.current);
    if (!undone) return;
    applyCart(undone.cart);
    showNotice(undone.notice);
    focusSearch();
  }, [applyCart, showNotice, focusSearch]);

  const escape = useCallback(() => {
    setSearchText("");
    setErrorMessage(null);
    focusSearch();
  }, [focusSearch]);

  useTillKeys({ onUndo: undo, onEscape: escape });

  const replaceCart = useCallback(
    (lines: readonly CartLine[], quotation: string | null) => {
      applyCart({ lines, undo: [] });
      setQuotationRef(lines.length > 0 ? quotation : null);
    },
    [applyCart],
  );

  // ---- search field entries ------------------------------------------------

  /** An entry looked up by code or barcode, with its quantity. */
  const addCoded = useCallback(
    (item: CatalogItem, qty: number, keepText: boolean) => {
      if (!Number.isInteger(qty) && !item.allowFraction) {
        setErrorMessage(`${item.itemName} can't be sold in fractional quantities.`);
        return;
      }
      setErrorMessage(null);
      if (!tryAdd(item, qty)) return;
      showNotice(`Added ${item.itemName} × ${shortNumber(qty)}`);
      if (!keepText) setSearchText("");
    },
    [tryAdd, showNotice],
  );

  const addHit = useCallback(
    (hit: CatalogItem, text: string, keepText: boolean) => {
      if (!tryAdd(hit, 1)) return;
      showNotice(`Added ${hit.itemName}`);
      if (text !== "" && !keepText) setSearchText("");
    },
    [tryAdd, showNotice],
  );

  /** The hits of the text and group as they stand, searched again when those on show are older. */
  const currentHits = useCallback(
    async (text: string): Promise<{ items: CatalogItem[]; position: number }> => {
      const group = selectedGroupRef.current;
      const shown = hitsRef.current;
      if (shown.query === text && shown.group === group) {
        return { items: shown.items, position: highlightRef.current.position };
      }
      const items = (await runSearch(text, group).catch(() => null)) ?? [];
      return { items, position: 0 };
    },
    [selectedGroupRef, hitsRef, highlightRef, runSearch],
  );

  // A scanner types the code and Enter at once: an exact code or barcode
  // wins over the hits, and the hits Enter takes are those of the text typed.
  const handleEntry = useCallback(
    async (text: string, keepText: boolean) => {
      if (text !== "" && isQtyCodeEntry(text)) {
        const parsed = parseQtyCode(text);
        if (!parsed) {
          setErrorMessage(`"${text}" isn't a valid quantity × code (try 3*SKU010).`);
          return;
        }
        const item = await findItemByCodeOrBarcode(parsed.code);
        if (!item) {
          setErrorMessage(`No item found for "${parsed.code}".`);
          return;
        }
        addCoded(item, parsed.qty, keepText);
        return;
      }
      if (text !== "") {
        const exact = await findItemByCodeOrBarcode(text);
        if (exact) {
          addCoded(exact, 1, keepText);
          return;
        }
      }
      const { items, position } = await currentHits(text);
      const hit = items[position];
      if (hit) addHit(hit, text, keepText);
      else if (text !== "") setErrorMessage(`No item found for "${text}".`);
    },
    [addCoded, addHit, currentHits],
  );

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const move = arrowMoves[event.key];
    if (move && hits.items.length > 0) {
      event.preventDefault();
      const columns = gridColumns(grid.current);
      const position = Math.min(Math.max(highlight.position + move(columns), 0), hits.items.length - 1);
      setHighlight({ position, source: "keyboard" });
      return;
    }
    if (event.key !== "Enter") return;
    const text = event.currentTarget.value.trim();
    if (text === "" && hits.items.length === 0) return;
    event.preventDefault();
    const keepText = event.ctrlKey && event.altKey;
    enterQueue.current = enterQueue.current
      .then(() => (mounted.current ? handleEntry(text, keepText) : undefined))
      .catch(() => {});
  };

  // ---- lifecycle once ready -------------------------------------------------

  const readyContext = useMemo<TillReadyContext>(
    () => ({
      credentials,
      cashier,
      onConnectivityChange: connectivity,
      refreshCounts,
      openShift: () => openShiftRef.current,
      backupConfig: () => backupConfigRef.current,
    }),
    [credentials, cashier, connectivity, refreshCounts, openShiftRef, backupConfigRef],
  );
  const latestReadyContext = useLatest(readyContext);
  // Read through refs: the callbacks above are made before the context.
  function openShiftRead(found: boolean) {
    latestExtensions.current.onOpenShiftRead?.(found, latestReadyContext.current);
  }

  const reminderTick = useCallback(() => {
    listHeldSales<CartLine>().then(
      (list) => {
        if (!mounted.current) return;
        const tick = heldSaleReminderTick(list, Date.now(), announcements.current);
        announcements.current = tick.announcements;
        setCounts((current) => ({ ...current, held: tick.heldCount }));
        if (tick.text !== undefined) setReminderText(tick.text);
      },
      () => {},
    );
  }, []);

  const ready = tillState === "ready";
  const latestSilent = useLatest(silentRefresh);
  useEffect(() => {
    if (!ready) return;
    rereadSettings();
    refreshCounts();
    refreshOpenShift();
    // No claim of reachability here: the badge waits for the bootstrap that
    // made the till ready, or the silent refresh it started, to tell.
    const cleanups = extensions.onReady.map((hook) => hook(latestReadyContext.current));
    const refresh = setInterval(() => void latestSilent.current(), SILENT_REFRESH_MS);
    const reminder = setInterval(reminderTick, REMINDER_INTERVAL_MS);
    return () => {
      clearInterval(refresh);
      clearInterval(reminder);
      for (const cleanup of cleanups) cleanup?.();
    };
    // Once per sign-in: the till never leaves "ready".
  }, [ready]);

  // ---- the header and the application root -----------------------------------

  const openShiftId = openShift?.id ?? null;
  useEffect(() => {
    latestProps.current.onShiftOpenChange(openShiftId !== null);
  }, [openShiftId, latestProps]);

  useEffect(() => {
    closeShiftTriggerRef.current = () => {
      setRequests((current) => ({ ...current, closeTill: true }));
      // The outbox may have synced the opening since the shift was read; the
      // close screen's not-synced warning goes by this copy.
      refreshOpenShift();
    };
    return () => {
      closeShiftTriggerRef.current = null;
    };
  }, [closeShiftTriggerRef, refreshOpenShift]);

  // ---- routing ----------------------------------------------------------------

  const view = pickView(requests, tillState, shiftKnown, openShift !== null);
  // Every time the main layout comes back (a new sale, a child screen
  // closed) the search field takes the focus, so the next scan lands there.
  // Before the browser handles another key: a scanner types at once.
  useLayoutEffect(() => {
    if (view === "main") focusSearch();
  }, [view, focusSearch]);

  const request = (change: Partial<ChildRequests>) => setRequests((current) => ({ ...current, ...change }));
  const currency = outlet?.currency ?? null;
  const subtotal = cartSubtotal(cart.lines);
  const cartHasItems = cart.lines.length > 0;

  const controls: TillCartControls = {
    lines: () => cartRef.current.lines,
    quotation: () => quotationRefRef.current,
    replaceCart,
    setHeldSales: setHeldSalesList,
    forgetAnnouncement: (id) => {
      const next = new Map(announcements.current);
      next.delete(id);
      announcements.current = next;
    },
    refreshCounts,
    focusSearch,
  };
  const handlers = extensions.cartHandlers?.(controls) ?? noHandlers;

  const openHeldSales = () => {
    settle(listHeldSales<CartLine>(), (list) => {
      setHeldSalesList(list);
      request({ heldSales: true });
    });
  };

  const { screens } = extensions;
  switch (view) {
    case "printerSettings":
      return <RouteSlot screens={screens} route="printerSettings" props={{ onClose: () => request({ printerSettings: false }) }} />;
    case "returns":
      return (
        <RouteSlot
          screens={screens}
          route="returns"
          props={{ credentials, cashier, currency, paymentMethods, taxTemplate, onClose: () => request({ returns: false }) }}
        />
      );
    case "expense":
      return (
        <RouteSlot
          screens={screens}
          route="expense"
          props={{
            credentials,
            cashier,
            currency,
            expenseCategories,
            localShiftId: openShift!.id,
            onClose: () => request({ expense: false }),
          }}
        />
      );
    case "quotations":
      return (
        <RouteSlot
          screens={screens}
          route="quotations"
          props={{
            credentials,
            cartHasItems,
            currency,
            onLoad: handlers.loadQuotationIntoCart,
            onClose: () => request({ quotations: false }),
          }}
        />
      );
    case "sync":
      return (
        <RouteSlot
          screens={screens}
          route="sync"
          props={{
            credentials,
            initialTab: requests.sync ?? "sales",
            onClose: () => {
              request({ sync: null });
              readCount("failed", countFailedSales);
              readCount("shiftsNeedingSync", countShiftsNeedingSync);
              readCount("pending", countPendingSales);
            },
          }}
        />
      );
    case "holdDialog":
      return (
        <RouteSlot
          screens={screens}
          route="holdDialog"
          props={{
            itemCount: cart.lines.length,
            onHold: handlers.holdCurrentCart,
            onCancel: () => request({ holdDialog: false }),
          }}
        />
      );
    case "heldSales":
      return (
        <RouteSlot
          screens={screens}
          route="heldSales"
          props={{
            heldSales: heldSalesList,
            currency,
            currentCartHasItems: cartHasItems,
            onResume: handlers.resumeHeldSale,
            onCancel: handlers.cancelHeldSale,
            onClose: () => request({ heldSales: false }),
          }}
        />
      );
    case "checkout":
      return (
        <RouteSlot
          screens={screens}
          route="checkout"
          props={{
            cart: cart.lines,
            subtotal,
            outletName: outlet?.company ?? outlet?.pos_profile ?? "Quorvanta POS",
            currency,
            paymentMethods,
            taxTemplate,
            receiptConfig,
            credentials,
            cashier,
            quotation: quotationRef,
            localShiftId: openShift!.id,
            onClose: () => request({ checkout: false }),
            // The sale's pass tells the badge itself when it ends, which may
            // be after the result was shown; a report made here would be stale.
            onCompleted: () => {
              replaceCart([], null);
              request({ checkout: false });
              readCount("failed", countFailedSales);
              readCount("pending", countPendingSales);
              refreshOpenShift();
              void searchCurrent();
              settle(listItemGroups(), setItemGroups);
            },
          }}
        />
      );
    case "loading":
      return <CentredLine>{tillState === "checking" ? "Loading..." : "Syncing catalog from server..."}</CentredLine>;
    case "error":
      return (
        <CentredCard title="Couldn't load the catalog" contentClassName="items-start gap-3">
          <Alert variant="destructive">
            <AlertDescription>{bootstrapError}</AlertDescription>
          </Alert>
          <Button onClick={() => void blockingBootstrap()}>Retry</Button>
        </CentredCard>
      );
    case "closeTill":
      return (
        <RouteSlot
          screens={screens}
          route="closeTill"
          props={{
            credentials,
            cashier,
            shift: openShift!,
            currency,
            onCancel: () => request({ closeTill: false }),
            onClosed: () => {
              request({ closeTill: false });
              refreshOpenShift();
              readCount("shiftsNeedingSync", countShiftsNeedingSync);
              extensions.onShiftClosed?.(latestReadyContext.current).catch(() => {});
            },
          }}
        />
      );
    case "openTill":
      return (
        <RouteSlot
          screens={screens}
          route="openTill"
          props={{
            credentials,
            cashier,
            onLogOut: () => latestProps.current.onLogOut(),
            onOpened: (shift) => {
              setOpenShift(shift);
              openShiftRead(true);
              readCount("shiftsNeedingSync", countShiftsNeedingSync);
            },
          }}
        />
      );
    case "checkingShift":
      return <CentredLine>Checking till status...</CentredLine>;
    case "main":
      break;
  }

  const syncCount = counts.failed + counts.pending + counts.shiftsNeedingSync;
  const trimmedSearch = searchText.trim();

  return (
    // One column (the window opens 800 wide): the catalogue keeps a usable
    // height, the cart its natural one, and the layout scrolls between them.
    // Two columns from 64rem: the catalogue side takes what the cart leaves
    // and never widens past it, whatever the toolbar holds (it scrolls).
    <div
      data-testid="till-layout"
      className="themed-scroll grid h-full min-h-0 grid-cols-1 grid-rows-[minmax(24rem,1fr)_max-content] gap-4 overflow-y-auto lg:grid-cols-[minmax(0,1fr)_440px] lg:grid-rows-1"
    >
      <div className="flex min-h-0 min-w-0 flex-col gap-4">
        <Input
          ref={searchField}
          aria-label="Search"
          placeholder="Scan, or type a code (e.g. 3*SKU010 for qty 3)..."
          value={searchText}
          onChange={(event) => {
            setSearchText(event.target.value);
            setErrorMessage(null);
            showNotice(null);
          }}
          onKeyDown={onSearchKeyDown}
        />
        {/* Rows that scroll sideways keep their height, with the scroll bar below the buttons. */}
        <div className="themed-scroll flex shrink-0 gap-2 overflow-x-auto pb-2">
          <Button variant="outline" disabled={refreshing} onClick={() => void refreshCatalog()}>
            {refreshing ? "Refreshing..." : "Refresh catalog"}
          </Button>
          <Button variant="outline" onClick={() => request({ printerSettings: true })}>
            Printer
          </Button>
          <Button variant="outline" onClick={() => request({ returns: true })}>
            Returns & Corrections
          </Button>
          <Button variant="outline" onClick={() => request({ expense: true })}>
            Record expense
          </Button>
          <Button variant="outline" onClick={() => request({ quotations: true })}>
            Quotations
          </Button>
          {counts.held > 0 ? (
            <Button variant="outline" onClick={openHeldSales}>
              {counts.held} held sale{counts.held === 1 ? "" : "s"}
            </Button>
          ) : null}
          {syncCount > 0 ? (
            <Button
              variant={counts.failed > 0 ? "destructive" : "outline"}
              title="Sales and shifts still syncing, or rejected by the server"
              onClick={() => request({ sync: counts.failed + counts.pending > 0 ? "sales" : "shifts" })}
            >
              Syncing ({syncCount})
            </Button>
          ) : null}
        </div>
        {reminderText !== null ? (
          <Alert className="flex items-center justify-between gap-2">
            <span>{reminderText}</span>
            <span className="flex gap-2">
              <Button variant="outline" size="sm" onClick={openHeldSales}>
                Review
              </Button>
              <Button variant="ghost" size="sm" onClick={() => setReminderText(null)}>
                Dismiss
              </Button>
            </span>
          </Alert>
        ) : null}
        {!hasManager ? (
          <Alert variant="destructive">
            <AlertDescription>
              No Manager is set up for this till — whole-sale discounts, returns, voids, payment fixes, and expenses
              all need a Manager's PIN to approve, so none of them can be completed right now. Add one from the
              manager app's Staff tab (role: Manager) before you need it.
            </AlertDescription>
          </Alert>
        ) : null}
        <div className="themed-scroll flex shrink-0 gap-2 overflow-x-auto pb-2">
          <Button
            size="sm"
            variant={selectedGroup === null ? "default" : "outline"}
            onMouseDown={keepSearchFocus}
            onClick={() => setSelectedGroup(null)}
          >
            All
          </Button>
          {itemGroups.map((group) => (
            <Button
              key={group.itemGroup}
              size="sm"
              variant={selectedGroup === group.itemGroup ? "default" : "outline"}
              onMouseDown={keepSearchFocus}
              onClick={() => setSelectedGroup(group.itemGroup)}
            >
              {group.itemGroup} ({group.itemCount})
            </Button>
          ))}
        </div>
        {errorMessage !== null ? (
          <Alert variant="destructive" data-testid="till-error">
            <AlertDescription>{errorMessage}</AlertDescription>
          </Alert>
        ) : null}
        {notice !== null ? (
          <Alert
            data-testid="till-notice"
            className="border-green-600/40 bg-green-600/10 text-green-700 dark:text-green-400"
          >
            <AlertDescription className="text-inherit">{notice}</AlertDescription>
          </Alert>
        ) : null}
        <div
          ref={grid}
          className="themed-scroll grid min-h-0 flex-1 auto-rows-min grid-cols-[repeat(auto-fill,minmax(140px,1fr))] gap-4 overflow-y-auto p-3"
        >
          {hits.items.length === 0 ? (
            <p className="col-span-full text-muted-foreground">
              {trimmedSearch !== "" ? "No items found." : "No items in this category."}
            </p>
          ) : (
            hits.items.map((item, index) => (
              <CatalogTile
                key={item.itemCode}
                item={item}
                inCart={inCartQty(cart.lines, item.itemCode)}
                allowNegativeStock={allowNegativeStock}
                currency={currency}
                highlighted={index === highlight.position}
                scrollIntoView={highlight.source === "keyboard"}
                onPointAt={() => setHighlight({ position: index, source: "mouse" })}
                onPress={() => void tryAdd(item, 1)}
              />
            ))
          )}
        </div>
      </div>
      <CartPanel
        cashierName={cashier.displayName}
        lines={cart.lines}
        currency={currency}
        subtotal={subtotal}
        tax={computeTax(subtotal, taxTemplate)}
        undoAvailable={cart.undo.length > 0}
        onRemove={(line) => applyCart(removeLine(cartRef.current, line.item.itemCode))}
        onMinus={(line) => applyCart(decreaseLineQty(cartRef.current, line))}
        onPlus={(line) => void applyChange(increaseLineQty(cartRef.current, line, policy()))}
        onQtyField={(line, text) => void applyChange(setLineQtyFromField(cartRef.current, line.item.itemCode, text, policy()))}
        onDiscount={(line, percent) => applyCart(setLineDiscount(cartRef.current, line.item.itemCode, percent))}
        onFieldLeft={focusSearch}
        onUndo={undo}
        onCompleteSale={() => request({ checkout: true })}
        onHoldSale={() => request({ holdDialog: true })}
      />
    </div>
  );
}
