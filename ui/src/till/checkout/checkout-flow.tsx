// The screen that turns the till's cart into a recorded sale: summary with
// the whole-sale discount and the customer, payment, recording, printing and
// the result. It never changes the cart and never talks to the database but
// through the outbox.
import { useMemo, useRef, useState } from "react";
import { postingDateTime } from "@/api";
import { ManagerApprovalPanel } from "@/access";
import { CentredArea, useEscapeKey } from "@/kit";
import type { RecordSaleOutcome } from "@/sync";
import type { DeviceCredentials, LocalCashier } from "@/access";
import type { PaymentMethod, TaxTemplate } from "@/data";
import type { ReceiptConfig } from "@/printing";
import type { CartLine } from "../cart";
import { refuseScans, scansToCart, useScanClaim, type ScanClaim } from "../scan/scan-claim";
import { canConfirm, checkoutAmounts, initialPaymentMethod, readPercentage } from "./amounts";
import { useCustomerLookup } from "./customer-lookup";
import { DiscountView } from "./discount-view";
import { PaymentView } from "./payment-view";
import { NotSavedView, ResultView } from "./result-view";
import { saleToRecord } from "./record";
import { SummaryView, type CustomerFields } from "./summary-view";
import { useSaleRecording, type RecordingView } from "./use-sale-recording";

export interface CheckoutFlowProps {
  cart: readonly CartLine[];
  subtotal: number;
  outletName: string;
  currency: string | null;
  paymentMethods: PaymentMethod[];
  taxTemplate: TaxTemplate | null;
  receiptConfig: ReceiptConfig | null;
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  /** The open quotation the cart was loaded from, or null. */
  quotation: string | null;
  localShiftId: string;
  onClose: () => void;
  onCompleted: (networkOk: boolean) => void;
}

type View =
  | { name: "summary" }
  | { name: "manager-pin" }
  | { name: "discount-amount"; approver: LocalCashier }
  | { name: "payment" }
  | RecordingView;

const noCustomer: CustomerFields = { phone: "", name: "", address: "" };

export function CheckoutFlow(props: CheckoutFlowProps) {
  const { cart, subtotal, currency, paymentMethods, credentials, cashier } = props;
  const [view, setView] = useState<View>({ name: "summary" });
  const [discountPercentage, setDiscountPercentage] = useState(0);
  const [approver, setApprover] = useState<LocalCashier | null>(null);
  const [discountText, setDiscountText] = useState("");
  const [discountError, setDiscountError] = useState<string | null>(null);
  const [paymentMethod, setPaymentMethod] = useState(() => initialPaymentMethod(paymentMethods));
  const [receivedText, setReceivedText] = useState("");
  const [onAccount, setOnAccount] = useState(false);
  const [customerOpen, setCustomerOpen] = useState(false);
  const [customer, setCustomer] = useState<CustomerFields>(noCustomer);
  const customerLookup = useCustomerLookup(credentials, customer.phone);

  const completed = useRef(false);
  const { printFailure, drawerOwed, printing, record, tryAgain, printCopy } = useSaleRecording(credentials, setView);

  const { taxTemplate, quotation, outletName, receiptConfig } = props;
  const amounts = checkoutAmounts({ subtotal, discountPercentage, taxTemplate, receivedText, onAccount });
  const confirmAllowed = canConfirm({
    lineCount: cart.length,
    paymentMethod,
    amounts,
    onAccount,
    phone: customer.phone,
  });

  const confirm = () =>
    record((clientTransactionId) => {
      if (!confirmAllowed || view.name !== "payment") return null;
      const postedAt = postingDateTime();
      const draft = { clientTransactionId, postedAt, cart, subtotal, amounts, cashier, discountPercentage, approver };
      const details = { paymentMethod, quotation, ...customer, outletName, currency, receiptConfig };
      return saleToRecord({ ...draft, ...details }, props.localShiftId);
    });

  const newSale = (outcome: RecordSaleOutcome) => {
    if (completed.current) return;
    completed.current = true;
    props.onCompleted(outcome.networkOk);
  };

  const applyDiscount = (by: LocalCashier) => {
    const read = readPercentage(discountText);
    if (!read.ok) {
      setDiscountError(read.error);
      return;
    }
    const percentage = read.value ?? 0;
    setDiscountError(null);
    // An approval counts only together with a discount above 0.
    setDiscountPercentage(percentage);
    setApprover(percentage > 0 ? by : null);
    setView({ name: "summary" });
  };

  // Escape goes one step back, to the cart at the most; once the sale is
  // being recorded there is no way back. The manager's approval answers it
  // itself, one of its own views at a time.
  const toSummary = () => setView({ name: "summary" });
  const escapeBack: Record<View["name"], (() => void) | null> = {
    summary: props.onClose,
    "manager-pin": null,
    "discount-amount": toSummary,
    payment: toSummary,
    submitting: null,
    "not-saved": null,
    result: null,
  };
  useEscapeKey(escapeBack[view.name]);

  // The cart is at hand on the summary and payment (its totals follow a
  // scan), and a scan on the result starts the next sale with its item.
  const outcome = view.name === "result" ? view.outcome : null;
  const scanClaim = useMemo((): ScanClaim => {
    if (view.name === "summary" || view.name === "payment") return scansToCart;
    if (outcome !== null) return { kind: "new-sale", startNewSale: () => newSale(outcome) };
    return refuseScans;
    // newSale reads only a ref and the props' onCompleted, the till's own.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view.name, outcome]);
  useScanClaim(scanClaim);

  switch (view.name) {
    case "manager-pin":
      return (
        <CentredArea>
          <ManagerApprovalPanel
            title="Manager approval needed"
            description="A manager must enter their own PIN to authorize this discount."
            credentials={credentials}
            onApproved={(manager) => {
              setDiscountText("");
              setDiscountError(null);
              setView({ name: "discount-amount", approver: manager });
            }}
            onCancel={() => setView({ name: "summary" })}
          />
        </CentredArea>
      );
    case "discount-amount":
      return (
        <DiscountView
          approver={view.approver}
          text={discountText}
          error={discountError}
          onTextChange={setDiscountText}
          onApply={() => applyDiscount(view.approver)}
          onCancel={() => setView({ name: "summary" })}
        />
      );
    case "payment":
      return (
        <PaymentView
          currency={currency}
          amounts={amounts}
          paymentMethods={paymentMethods}
          paymentMethod={paymentMethod}
          receivedText={receivedText}
          onAccount={onAccount}
          phone={customer.phone}
          confirmAllowed={confirmAllowed}
          onChoose={setPaymentMethod}
          onReceivedChange={setReceivedText}
          onToggleAccount={() => setOnAccount((on) => !on)}
          onConfirm={() => void confirm()}
          onBack={() => setView({ name: "summary" })}
        />
      );
    case "submitting":
      return (
        <CentredArea>
          <p className="text-muted-foreground">Completing sale...</p>
        </CentredArea>
      );
    case "not-saved":
      return (
        <NotSavedView
          error={view.error}
          canGoBack={view.canGoBack}
          onTryAgain={() => void tryAgain()}
          onBack={() => setView({ name: "payment" })}
        />
      );
    case "result":
      return (
        <ResultView
          outcome={view.outcome}
          total={view.snapshot.total}
          currency={currency}
          printFailure={printFailure}
          drawerOwed={drawerOwed}
          printing={printing}
          onPrintCopy={() => void printCopy(view.snapshot)}
          onNewSale={() => newSale(view.outcome)}
        />
      );
    case "summary":
      return (
        <SummaryView
          cart={cart}
          subtotal={subtotal}
          currency={currency}
          amounts={amounts}
          discountPercentage={discountPercentage}
          approver={approver}
          hasPaymentMethods={paymentMethods.length > 0}
          customerOpen={customerOpen}
          customer={customer}
          customerLookup={customerLookup}
          onAddDiscount={() => setView({ name: "manager-pin" })}
          onRemoveDiscount={() => {
            setDiscountPercentage(0);
            setApprover(null);
          }}
          onOpenCustomer={() => setCustomerOpen(true)}
          onRemoveCustomer={() => {
            setCustomerOpen(false);
            setCustomer(noCustomer);
          }}
          onCustomerChange={(change) => setCustomer((current) => ({ ...current, ...change }))}
          onContinue={() => setView({ name: "payment" })}
          onBackToCart={props.onClose}
        />
      );
  }
}
