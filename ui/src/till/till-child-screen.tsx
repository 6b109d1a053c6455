// The screen the till shows in place of its main layout: a child screen with
// the properties it is handed and what the till does when it closes, or the
// till's own loading, error and checking lines.
import type { ReactNode } from "react";
import type { HeldSale, LocalShift } from "@/data";
import { Alert, AlertDescription, Button, CentredCard } from "@/kit";
import { PrinterSettingsScreen } from "@/printing";
import { SyncingScreen } from "@/sync";
import type { DeviceCredentials, LocalCashier } from "@/access";
import { cartSubtotal, type CartLine } from "./cart";
import { CheckoutFlow } from "./checkout";
import { ExpenseScreen } from "./expenses";
import { HeldSalesScreen, HoldSaleDialog, type CartHandlers } from "./held";
import { QuotationsScreen } from "./quotations";
import { ReturnsCorrections } from "./returns";
import type { ChildRequests, TillView } from "./routing";
import { CloseTillScreen, OpenTillScreen } from "./shifts";
import type { Counts, TillSettings } from "./use-till-reads";
import type { BootState } from "./use-till-refreshes";

/** What the till hands the screen shown in its place. */
export interface ChildScreenParts {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  boot: BootState;
  settings: TillSettings;
  openShift: LocalShift | null;
  lines: readonly CartLine[];
  /** The open quotation the cart was loaded from, or null. */
  quotation: string | null;
  heldSales: HeldSale<CartLine>[];
  replaceCart: (lines: readonly CartLine[], quotation: string | null) => void;
  handlers: CartHandlers;
  requests: ChildRequests;
  request: (change: Partial<ChildRequests>) => void;
  readCounts: (keys: readonly (keyof Counts)[]) => void;
  refreshOpenShift: () => void;
  takeOpenedShift: (shift: LocalShift) => void;
  rereadItemGroups: () => void;
  /** Runs the search on show again. */
  searchCurrent: () => Promise<unknown>;
  retryBootstrap: () => void;
  /** Takes every refusal on show away: a new sale starts with none. */
  clearErrors: () => void;
  onShiftClosed: () => void;
  onLogOut: () => void;
}

function CentredLine({ children }: { children: ReactNode }) {
  return <p className="flex h-full items-center justify-center text-sm text-muted-foreground">{children}</p>;
}

type SaleView = "quotations" | "holdDialog" | "heldSales" | "checkout";

/** The screens that work on the cart. */
function SaleScreen({ view, till }: { view: SaleView; till: ChildScreenParts }) {
  const { credentials, request, handlers, lines, settings } = till;
  const currency = till.boot.outlet?.currency ?? null;
  const cartHasItems = lines.length > 0;
  switch (view) {
    case "quotations":
      return (
        <QuotationsScreen
          credentials={credentials}
          cartHasItems={cartHasItems}
          currency={currency}
          onLoad={handlers.loadQuotationIntoCart}
          onClose={() => request({ quotations: false })}
        />
      );
    case "holdDialog":
      return (
        <HoldSaleDialog
          itemCount={lines.length}
          onHold={handlers.holdCurrentCart}
          onCancel={() => request({ holdDialog: false })}
        />
      );
    case "heldSales":
      return (
        <HeldSalesScreen
          heldSales={till.heldSales}
          currency={currency}
          currentCartHasItems={cartHasItems}
          onResume={handlers.resumeHeldSale}
          onCancel={handlers.cancelHeldSale}
          onClose={() => request({ heldSales: false })}
        />
      );
    case "checkout": {
      const { outlet } = till.boot;
      // A sale was completed: the cart empties and what it changed is read again.
      const onSaleCompleted = () => {
        till.replaceCart([], null);
        till.clearErrors();
        request({ checkout: false });
        till.readCounts(["failed", "pending"]);
        till.refreshOpenShift();
        void till.searchCurrent();
        till.rereadItemGroups();
      };
      return (
        <CheckoutFlow
          cart={lines}
          subtotal={cartSubtotal(lines)}
          outletName={outlet?.company ?? outlet?.pos_profile ?? "Quorvanta POS"}
          currency={currency}
          paymentMethods={settings.paymentMethods}
          taxTemplate={settings.taxTemplate}
          receiptConfig={settings.receiptConfig}
          credentials={credentials}
          cashier={till.cashier}
          quotation={till.quotation}
          localShiftId={till.openShift!.id}
          onClose={() => request({ checkout: false })}
          // The sale's pass tells the badge itself when it ends, which may
          // be after the result was shown; a report made here would be stale.
          onCompleted={onSaleCompleted}
        />
      );
    }
  }
}

export function TillChildScreen({ view, till }: { view: Exclude<TillView, "main">; till: ChildScreenParts }) {
  const { credentials, cashier, request, settings, boot } = till;
  const currency = boot.outlet?.currency ?? null;
  switch (view) {
    case "quotations":
    case "holdDialog":
    case "heldSales":
    case "checkout":
      return <SaleScreen view={view} till={till} />;
    case "printerSettings":
      return <PrinterSettingsScreen onClose={() => request({ printerSettings: false })} />;
    case "returns":
      return (
        <ReturnsCorrections
          credentials={credentials}
          cashier={cashier}
          currency={currency}
          paymentMethods={settings.paymentMethods}
          taxTemplate={settings.taxTemplate}
          onClose={() => request({ returns: false })}
        />
      );
    case "expense":
      return (
        <ExpenseScreen
          credentials={credentials}
          cashier={cashier}
          currency={currency}
          expenseCategories={settings.expenseCategories}
          localShiftId={till.openShift!.id}
          onClose={() => request({ expense: false })}
        />
      );
    case "sync": {
      const onClose = () => {
        request({ sync: null });
        till.readCounts(["failed", "shiftsNeedingSync", "refusedShifts", "pending"]);
      };
      return <SyncingScreen credentials={credentials} initialTab={till.requests.sync ?? "sales"} onClose={onClose} />;
    }
    case "closeTill": {
      const onClosed = () => {
        request({ closeTill: false });
        till.refreshOpenShift();
        till.readCounts(["shiftsNeedingSync", "refusedShifts"]);
        till.onShiftClosed();
      };
      return (
        <CloseTillScreen
          credentials={credentials}
          cashier={cashier}
          shift={till.openShift!}
          currency={currency}
          onCancel={() => request({ closeTill: false })}
          onClosed={onClosed}
        />
      );
    }
    case "openTill": {
      const onOpened = (shift: LocalShift) => {
        till.takeOpenedShift(shift);
        till.readCounts(["shiftsNeedingSync", "refusedShifts"]);
      };
      return (
        <OpenTillScreen credentials={credentials} cashier={cashier} onLogOut={till.onLogOut} onOpened={onOpened} />
      );
    }
    case "loading":
      return (
        <CentredLine>{boot.tillState === "checking" ? "Loading..." : "Syncing catalog from server..."}</CentredLine>
      );
    case "error":
      return (
        <CentredCard title="Couldn't load the catalog" contentClassName="items-start gap-3">
          <Alert variant="destructive">
            <AlertDescription>{boot.bootstrapError}</AlertDescription>
          </Alert>
          <Button onClick={till.retryBootstrap}>Retry</Button>
        </CentredCard>
      );
    case "checkingShift":
      return <CentredLine>Checking till status...</CentredLine>;
  }
}
