// Returns and corrections: find an earlier sale on the server by its invoice
// number, then, with a manager's approval, return some of its items with a
// refund, void it, or correct the payment method booked for part of it.
import type { ReturnableSale } from "@/api";
import { ManagerApprovalPanel } from "@/access";
import { CentredArea, formatMoney, useEscapeKey } from "@/kit";
import { intentDescriptions, refundTotal, selectedLines, type Intent } from "./amounts";
import { CorrectionDone } from "./correction-done";
import { PaymentFixForm } from "./payment-fix-flow";
import { RefundMethod, ReturnDone, ReturnSelect } from "./return-flow";
import { SaleSearch } from "./sale-search";
import { useReturnsFlow, type ReturnsProps, type View } from "./use-returns-flow";
import { VoidForm } from "./void-flow";

export { SELECT_A_LINE_TEXT } from "./return-flow";

export type ReturnsCorrectionsProps = ReturnsProps;

/** Where a cancelled approval leads: back to the form the intent came from. */
function approvalCancelled(sale: ReturnableSale, intent: Intent): View {
  if (intent.kind === "return") return { kind: "select", sale };
  if (intent.kind === "void") return { kind: "void-form", sale };
  return { kind: "payment-fix-form", sale };
}

/** Where Escape leads from a view: the way its own "Back" goes; nowhere while a submission runs. */
function escapeBack(view: View, onClose: () => void, setView: (view: View) => void): (() => void) | null {
  switch (view.kind) {
    case "search":
    case "result":
      return onClose;
    case "select":
      return () => setView({ kind: "search" });
    case "void-form":
    case "payment-fix-form":
    case "refund":
      return () => setView({ kind: "select", sale: view.sale });
    case "manager-pin": // the manager's approval answers it itself
    case "submitting":
      return null;
  }
}

export function ReturnsCorrections(props: ReturnsCorrectionsProps) {
  const { credentials, currency, paymentMethods, taxTemplate, onClose } = props;
  const flow = useReturnsFlow(props);
  const { view, setView, message, failure, quantities, refundMethod } = flow;
  const money = (amount: number) => formatMoney(amount, currency);
  const toApproval = (sale: ReturnableSale) => (intent: Intent) => setView({ kind: "manager-pin", sale, intent });
  const backToSale = (sale: ReturnableSale) => () => setView({ kind: "select", sale });
  useEscapeKey(escapeBack(view, onClose, setView));
  switch (view.kind) {
    case "search": {
      const { query, setQuery, lookingUp } = flow;
      const onLookUp = () => void flow.lookUp();
      return <SaleSearch {...{ query, setQuery, lookingUp, message, onLookUp, onClose }} />;
    }
    case "select": {
      const { sale } = view;
      const onVoid = () => {
        flow.setVoidReason("");
        setView({ kind: "void-form", sale });
      };
      return (
        <ReturnSelect
          sale={sale}
          taxTemplate={taxTemplate}
          quantities={quantities}
          setQuantities={flow.setQuantities}
          reason={flow.returnReason}
          setReason={flow.setReturnReason}
          message={message}
          setMessage={flow.setMessage}
          failure={failure}
          money={money}
          onProcess={() => toApproval(sale)({ kind: "return" })}
          onVoid={onVoid}
          onFixPayment={() => flow.enterPaymentFix(sale)}
          onBack={() => setView({ kind: "search" })}
        />
      );
    }
    case "void-form": {
      const { sale } = view;
      const onBack = backToSale(sale);
      return (
        <VoidForm
          sale={sale}
          reason={flow.voidReason}
          setReason={flow.setVoidReason}
          onContinue={toApproval(sale)}
          onBack={onBack}
        />
      );
    }
    case "payment-fix-form": {
      const { sale } = view;
      const onBack = backToSale(sale);
      return (
        <PaymentFixForm
          sale={sale}
          paymentMethods={paymentMethods}
          fix={flow.fix}
          setFix={flow.setFix}
          money={money}
          onContinue={toApproval(sale)}
          onBack={onBack}
        />
      );
    }
    case "manager-pin": {
      const { sale, intent } = view;
      const back = approvalCancelled(sale, intent);
      return (
        <CentredArea>
          <ManagerApprovalPanel
            title="Manager approval needed"
            description={intentDescriptions[intent.kind]}
            credentials={credentials}
            onApproved={(approver) => flow.approved(sale, intent, approver)}
            onCancel={() => setView(back)}
          />
        </CentredArea>
      );
    }
    case "refund": {
      const { sale, approver, clientTransactionId } = view;
      return (
        <RefundMethod
          approver={approver}
          total={refundTotal(sale, selectedLines(sale, quantities), taxTemplate)}
          paymentMethods={paymentMethods}
          refundMethod={refundMethod}
          setRefundMethod={flow.setRefundMethod}
          failure={failure}
          money={money}
          onComplete={() => void flow.completeReturn(sale, approver, clientTransactionId)}
          onBack={backToSale(sale)}
        />
      );
    }
    case "submitting":
      return (
        <CentredArea>
          <p className="text-sm text-muted-foreground">Processing...</p>
        </CentredArea>
      );
    case "result": {
      const { outcome } = view;
      if (outcome.kind === "return") return <ReturnDone answer={outcome.answer} money={money} onClose={onClose} />;
      return <CorrectionDone answer={outcome.answer} onClose={onClose} />;
    }
  }
}
