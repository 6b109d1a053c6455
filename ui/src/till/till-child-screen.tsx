// The screen the till shows in place of its main layout: a child screen with
// the properties it is handed and what the till does when it closes, or the
// till's own loading, error and checking lines.
import type { ReactNode } from "react";
import type { HeldSale, LocalShift } from "@/data";
import { Alert, AlertDescription, Button, CentredCard } from "@/kit";
import type { DeviceCredentials, LocalCashier } from "@/access";
import { cartSubtotal, type CartLine } from "./cart";
import { RouteSlot, type CartHandlers, type ChildRequests, type TillScreens, type TillView } from "./routing";
import type { TillCart } from "./use-till-cart";
import type { TillReads } from "./use-till-reads";
import type { BootState } from "./use-till-refreshes";

/** What the till hands the screen shown in its place. */
export interface ChildScreenParts {
  screens: TillScreens;
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  boot: BootState;
  reads: TillReads;
  cart: TillCart;
  requests: ChildRequests;
  request: (change: Partial<ChildRequests>) => void;
  handlers: CartHandlers;
  /** Runs the search on show again. */
  searchCurrent: () => Promise<unknown>;
  retryBootstrap: () => void;
  /** Takes every refusal on show away: a new sale starts with none. */
  clearErrors: () => void;
  onShiftClosed: () => void;
  onLogOut: () => void;
}

interface ChildScreenContext extends ChildScreenParts, TillReads, BootState {
  currency: string | null;
  outletName: string;
  lines: readonly CartLine[];
  quotation: string | null;
  subtotal: number;
  heldSales: HeldSale<CartLine>[];
  /** A sale was completed: the cart empties and what it changed is read again. */
  onSaleCompleted: () => void;
}

/** The parts with what the screens take from them worked out. */
function contextOf(parts: ChildScreenParts): ChildScreenContext {
  const { boot, reads, cart, request } = parts;
  const lines = cart.cart.lines;
  const onSaleCompleted = () => {
    cart.replaceCart([], null);
    parts.clearErrors();
    request({ checkout: false });
    reads.readCounts(["failed", "pending"]);
    reads.refreshOpenShift();
    void parts.searchCurrent();
    reads.rereadItemGroups();
  };
  return {
    ...reads,
    ...boot,
    ...parts,
    currency: boot.outlet?.currency ?? null,
    outletName: boot.outlet?.company ?? boot.outlet?.pos_profile ?? "Quorvanta POS",
    lines,
    quotation: cart.quotation,
    subtotal: cartSubtotal(lines),
    heldSales: cart.heldSales,
    onSaleCompleted,
  };
}

function CentredLine({ children }: { children: ReactNode }) {
  return <p className="flex h-full items-center justify-center text-sm text-muted-foreground">{children}</p>;
}

type SaleView = "quotations" | "holdDialog" | "heldSales" | "checkout";

/** The screens that work on the cart. */
function SaleScreen({ view, till }: { view: SaleView; till: ChildScreenContext }) {
  const { screens, credentials, currency, request, handlers, lines, settings } = till;
  const cartHasItems = lines.length > 0;
  switch (view) {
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
    case "holdDialog":
      return (
        <RouteSlot
          screens={screens}
          route="holdDialog"
          props={{
            itemCount: lines.length,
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
            heldSales: till.heldSales,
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
            cart: lines,
            subtotal: till.subtotal,
            outletName: till.outletName,
            currency,
            paymentMethods: settings.paymentMethods,
            taxTemplate: settings.taxTemplate,
            receiptConfig: settings.receiptConfig,
            credentials,
            cashier: till.cashier,
            quotation: till.quotation,
            localShiftId: till.openShift!.id,
            onClose: () => request({ checkout: false }),
            // The sale's pass tells the badge itself when it ends, which may
            // be after the result was shown; a report made here would be stale.
            onCompleted: till.onSaleCompleted,
          }}
        />
      );
  }
}

export function TillChildScreen({ view, parts }: { view: Exclude<TillView, "main">; parts: ChildScreenParts }) {
  const till = contextOf(parts);
  const { screens, credentials, cashier, currency, request, settings } = till;
  switch (view) {
    case "quotations":
    case "holdDialog":
    case "heldSales":
    case "checkout":
      return <SaleScreen view={view} till={till} />;
    case "printerSettings":
      return (
        <RouteSlot
          screens={screens}
          route="printerSettings"
          props={{ onClose: () => request({ printerSettings: false }) }}
        />
      );
    case "returns": {
      const { paymentMethods, taxTemplate } = settings;
      const onClose = () => request({ returns: false });
      return (
        <RouteSlot
          screens={screens}
          route="returns"
          props={{ credentials, cashier, currency, paymentMethods, taxTemplate, onClose }}
        />
      );
    }
    case "expense": {
      const { expenseCategories } = settings;
      const onClose = () => request({ expense: false });
      const localShiftId = till.openShift!.id;
      return (
        <RouteSlot
          screens={screens}
          route="expense"
          props={{ credentials, cashier, currency, expenseCategories, localShiftId, onClose }}
        />
      );
    }
    case "sync": {
      const onClose = () => {
        request({ sync: null });
        till.readCounts(["failed", "shiftsNeedingSync", "refusedShifts", "pending"]);
      };
      const initialTab = till.requests.sync ?? "sales";
      return <RouteSlot screens={screens} route="sync" props={{ credentials, initialTab, onClose }} />;
    }
    case "closeTill": {
      const onCancel = () => request({ closeTill: false });
      const onClosed = () => {
        request({ closeTill: false });
        till.refreshOpenShift();
        till.readCounts(["shiftsNeedingSync", "refusedShifts"]);
        till.onShiftClosed();
      };
      const shift = till.openShift!;
      return (
        <RouteSlot
          screens={screens}
          route="closeTill"
          props={{ credentials, cashier, shift, currency, onCancel, onClosed }}
        />
      );
    }
    case "openTill": {
      const onOpened = (shift: LocalShift) => {
        till.takeOpenedShift(shift);
        till.readCounts(["shiftsNeedingSync", "refusedShifts"]);
      };
      return (
        <RouteSlot
          screens={screens}
          route="openTill"
          props={{ credentials, cashier, onLogOut: till.onLogOut, onOpened }}
        />
      );
    }
    case "loading":
      return (
        <CentredLine>{till.tillState === "checking" ? "Loading..." : "Syncing catalog from server..."}</CentredLine>
      );
    case "error":
      return (
        <CentredCard title="Couldn't load the catalog" contentClassName="items-start gap-3">
          <Alert variant="destructive">
            <AlertDescription>{till.bootstrapError}</AlertDescription>
          </Alert>
          <Button onClick={till.retryBootstrap}>Retry</Button>
        </CentredCard>
      );
    case "checkingShift":
      return <CentredLine>Checking till status...</CentredLine>;
  }
}
