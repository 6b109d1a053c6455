// The signed-in cashier's working screen: the catalogue as searchable tiles,
// the search field that takes typed and scanned codes, the cart, and the
// place where every other selling screen is shown.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { CatalogGrid } from "./catalog-grid";
import { cartSubtotal, computeTax } from "./cart";
import { CartPanel } from "./cart-panel";
import { useTillKeys } from "./keys";
import { useTillExtensions } from "./extensions";
import { createCartHandlers } from "./held";
import { noRequests, pickView, type ChildRequests } from "./routing";
import { HeldSaleReminder, NoManagerAlert, TillError, TillNotice } from "./till-alerts";
import { TillChildScreen, type ChildScreenParts } from "./till-child-screen";
import type { TillScreenProps } from "./till-screen-props";
import { GroupFilter, TillActions } from "./till-toolbar";
import { useCatalogSearch } from "./use-catalog-search";
import { useLatest } from "./use-latest";
import { useReadyWork } from "./use-ready-work";
import { useRootLinks } from "./use-root-links";
import { refuseScans, ScanClaimContext, scansToCart, type ScanClaim } from "./scan/scan-claim";
import { ScanNotice, scanRefusedText, useScanNotice } from "./scan/scan-notice";
import { useScanRouter } from "./scan/use-scan-router";
import { SearchField } from "./search-field";
import { useSearchEntry } from "./use-search-entry";
import { useTillCart } from "./use-till-cart";
import { useTillMessages } from "./use-till-messages";
import { useTillReads } from "./use-till-reads";
import { useTillRefreshes } from "./use-till-refreshes";

export { NOTICE_MS } from "./use-till-messages";
export { SILENT_REFRESH_MS } from "./use-till-refreshes";

// Made once for the page: its one-at-a-time guard lives in what it returns.
const cartHandlersFor = createCartHandlers();

export function TillScreen(props: TillScreenProps) {
  const { credentials, cashier, closeShiftTriggerRef } = props;
  const extensions = useTillExtensions();
  const latestProps = useLatest(props);
  const connectivity = useCallback(
    (online: boolean) => latestProps.current.onConnectivityChange(online),
    [latestProps],
  );
  const [requests, setRequests] = useState<ChildRequests>(noRequests);
  const request = useCallback(
    (change: Partial<ChildRequests>) => setRequests((current) => ({ ...current, ...change })),
    [],
  );
  const search = useCatalogSearch();
  const { attachField, focusField: focusSearch } = search;

  const { errorMessages, setErrorMessage, notice, showNotice, markMessages, clearMessagesFrom } = useTillMessages();
  const reads = useTillReads();
  const { settings, counts, openShift, shiftRead, setHeldCount, refreshCounts, rereadSettings, refreshOpenShift } =
    reads;
  const { allowNegativeStock } = settings;
  const cart = useTillCart({
    allowNegativeStock,
    setErrorMessage,
    showNotice,
    focusSearch,
    setHeldCount,
    refreshCounts,
  });
  const { setSearchText, selectedGroup, searchShown, searchCurrent } = search;
  const { boot, blockingBootstrap, silentRefresh, refreshCatalog } = useTillRefreshes({
    credentials,
    connectivity,
    searchCurrent,
    rereadSettings,
    refreshOpenShift,
    setErrorMessage,
    showNotice,
  });
  const ready = boot.tillState === "ready";
  useEffect(() => {
    if (ready) searchShown(selectedGroup);
  }, [ready, selectedGroup, searchShown]);
  const { lookUpCode, currentHits, moveHighlight, hits, highlight } = search;
  const entry = useSearchEntry({
    setSearchText,
    lookUpCode,
    currentHits,
    moveHighlight,
    hits,
    highlight,
    tryAdd: cart.tryAdd,
    setErrorMessage,
    showNotice,
  });

  const escape = useCallback(() => {
    setSearchText("");
    setErrorMessage(null);
    focusSearch();
  }, [setSearchText, setErrorMessage, focusSearch]);

  const readyContext = useReadyWork({
    ready,
    extensions,
    credentials,
    cashier,
    connectivity,
    setErrorMessage,
    openShift,
    shiftRead,
    backupConfig: boot.backupConfig,
    rereadSettings,
    refreshCounts,
    refreshOpenShift,
    silentRefresh,
    reminderTick: cart.reminderTick,
  });

  const requestCloseTill = useCallback(() => setRequests((current) => ({ ...current, closeTill: true })), []);
  const onShiftOpenChange = useCallback((open: boolean) => latestProps.current.onShiftOpenChange(open), [latestProps]);
  const openShiftId = openShift?.id ?? null;
  useRootLinks({ openShiftId, onShiftOpenChange, closeShiftTriggerRef, requestCloseTill, refreshOpenShift });

  const view = pickView(requests, boot.tillState, reads.shiftKnown, openShift !== null);
  useTillKeys({ onUndo: view === "main" ? cart.undo : null, onEscape: escape });

  // A scan goes into the cart where the cart is at hand, and nowhere else.
  const childClaim = useRef<ScanClaim | null>(null);
  const setChildClaim = useCallback((claim: ScanClaim | null) => {
    childClaim.current = claim;
  }, []);
  const scanNotice = useScanNotice();
  useScanRouter((code) => {
    const claim = view === "main" ? scansToCart : (childClaim.current ?? refuseScans);
    if (claim.kind === "refuse") {
      scanNotice.show(scanRefusedText(code));
      return;
    }
    if (claim.kind === "new-sale") claim.startNewSale();
    void entry.enterScan(code).then((outcome) => {
      if (outcome === null || view === "main") return;
      const shown = outcome.added ? outcome.notice : outcome.refusal;
      if (shown !== null) scanNotice.show(shown);
    });
  });
  // Every time the main layout comes back (a new sale, a child screen
  // closed) the search field takes the focus, so the next scan lands there.
  // Before the browser handles another key: a scanner types at once.
  useLayoutEffect(() => {
    if (view === "main") focusSearch();
  }, [view, focusSearch]);

  const currency = boot.outlet?.currency ?? null;
  const lines = cart.cart.lines;
  const subtotal = cartSubtotal(lines);
  // The same callbacks from one drawing to the next: a keystroke then redraws
  // the field and the tiles, not the toolbar and the cart beside them.
  const { readHeldSales } = cart;
  const openHeldSales = useCallback(() => readHeldSales(() => request({ heldSales: true })), [readHeldSales, request]);
  const onRefresh = useCallback(() => void refreshCatalog(), [refreshCatalog]);
  const onCompleteSale = useCallback(() => request({ checkout: true }), [request]);
  const onHoldSale = useCallback(() => request({ holdDialog: true }), [request]);
  // A keystroke sets no state: the messages on show go in the same drawing
  // as the text's hits, so a scan's first key, which the scan takes back,
  // neither draws the screen nor takes the notice away; and a message shown
  // since the key (the scan's own) stays.
  const { typeSearchText } = search;
  const onSearchText = useCallback(
    (text: string) => {
      const mark = markMessages();
      typeSearchText(text, () => clearMessagesFrom(mark));
    },
    [markMessages, typeSearchText, clearMessagesFrom],
  );
  const searchKeyDown = useLatest(entry.onKeyDown);
  const onSearchKeyDown = useCallback(
    (event: KeyboardEvent<HTMLInputElement>) => searchKeyDown.current(event),
    [searchKeyDown],
  );

  if (view !== "main") {
    const { readCounts, takeOpenedShift, rereadItemGroups } = reads;
    const parts: ChildScreenParts = {
      credentials,
      cashier,
      boot,
      settings,
      openShift,
      lines,
      quotation: cart.quotation,
      heldSales: cart.heldSales,
      replaceCart: cart.replaceCart,
      handlers: cartHandlersFor(cart.controls),
      requests,
      request,
      readCounts,
      refreshOpenShift,
      takeOpenedShift,
      rereadItemGroups,
      searchCurrent,
      retryBootstrap: () => void blockingBootstrap(),
      clearErrors: () => setErrorMessage(null),
      onShiftClosed: () => void extensions.onShiftClosed?.(readyContext).catch(() => {}),
      onLogOut: () => latestProps.current.onLogOut(),
    };
    return (
      <ScanClaimContext value={setChildClaim}>
        <TillChildScreen view={view} till={parts} />
        <ScanNotice text={scanNotice.text} />
      </ScanClaimContext>
    );
  }

  return (
    // Two columns from 48rem (the window opens 800 wide): the catalogue side
    // takes what the cart leaves and scrolls its tiles, while the cart keeps
    // its total and "Complete sale" in view and scrolls its lines. The cart
    // is 440px wide from 64rem, narrower below. Narrower still, one column:
    // the catalogue keeps a usable height, the cart its natural one, and the
    // layout scrolls between them.
    <div
      data-testid="till-layout"
      className="themed-scroll grid h-full min-h-0 grid-cols-1 grid-rows-[minmax(24rem,1fr)_max-content] gap-4 overflow-y-auto md:grid-cols-[minmax(0,1fr)_20rem] md:grid-rows-1 lg:grid-cols-[minmax(0,1fr)_440px]"
    >
      {/* The column, the field and the cart take their size from outside,
          never from what they hold: contained, a key, a notice or a cart line
          lays out only its own part, and the scrolling layout around it is
          not painted again whole (software painting costs by the area). */}
      <div className="flex min-h-0 min-w-0 flex-col gap-4 [contain:size_layout_style]">
        <SearchField attach={attachField} onText={onSearchText} onKeyDown={onSearchKeyDown} />
        <TillActions
          counts={counts}
          refreshing={boot.refreshing}
          onRefresh={onRefresh}
          request={request}
          onOpenHeldSales={openHeldSales}
        />
        {cart.reminderText !== null ? (
          <HeldSaleReminder text={cart.reminderText} onReview={openHeldSales} onDismiss={cart.dismissReminder} />
        ) : null}
        {!boot.hasManager ? <NoManagerAlert /> : null}
        <GroupFilter itemGroups={settings.itemGroups} selected={selectedGroup} onSelect={search.setSelectedGroup} />
        {errorMessages.map((text) => (
          <TillError key={text} text={text} />
        ))}
        {notice !== null ? <TillNotice text={notice} /> : null}
        <CatalogGrid
          grid={search.grid}
          hits={hits}
          highlight={highlight}
          searching={search.searching}
          lines={lines}
          allowNegativeStock={allowNegativeStock}
          currency={currency}
          onPointAt={search.pointAt}
          onPress={cart.pressTile}
        />
      </div>
      <CartPanel
        cashierName={cashier.displayName}
        lines={lines}
        currency={currency}
        subtotal={subtotal}
        tax={computeTax(subtotal, settings.taxTemplate)}
        undoAvailable={cart.cart.undo.length > 0}
        {...cart.lineEdits}
        onFieldLeft={focusSearch}
        onUndo={cart.undo}
        onCompleteSale={onCompleteSale}
        onHoldSale={onHoldSale}
      />
    </div>
  );
}
