// The return of some of a sale's items: the lines and quantities to take
// back with the estimated refund, the refund method once approved, the result.
import type { ReturnableSale, ReturnResponse } from "@/api";
import type { LocalCashier } from "@/access";
import type { PaymentMethod, TaxTemplate } from "@/data";
import { Button, CentredCard, Input, LabelledInput } from "@/kit";
import { clampReturnQty, refundTotal, selectedLines, type ReturnQuantities } from "./amounts";
import { BackButton } from "./back-button";
import { ProblemAlert } from "./problem-alert";

export const SELECT_A_LINE_TEXT = "Select at least one item to return.";

type Money = (amount: number) => string;

function ReturnLines({
  sale,
  quantities,
  setQuantities,
  money,
}: {
  sale: ReturnableSale;
  quantities: ReturnQuantities;
  setQuantities: (change: (current: ReturnQuantities) => ReturnQuantities) => void;
  money: Money;
}) {
  return (
    <div className="flex flex-col divide-y">
      {sale.lines.map((line, index) => {
        const qty = quantities[line.item_code] ?? 0;
        return (
          <div key={`${line.item_code}-${index}`} className="flex items-center gap-3 py-2">
            <div className="min-w-0 flex-1">
              <div className="truncate">{line.item_name}</div>
              <div className="text-xs text-muted-foreground">
                {`Sold ${line.qty} × ${money(line.rate)}`}
                {line.already_returned_qty > 0 && ` · ${line.already_returned_qty} already returned`}
              </div>
            </div>
            {line.returnable_qty > 0 ? (
              <Input
                type="number"
                min={0}
                max={line.returnable_qty}
                placeholder="0"
                aria-label={`Return quantity of ${line.item_name}`}
                className="w-20 text-center"
                value={qty > 0 ? String(qty) : ""}
                onChange={(event) => {
                  const stored = clampReturnQty(event.target.value, line.returnable_qty);
                  setQuantities((current) => ({ ...current, [line.item_code]: stored }));
                }}
              />
            ) : (
              <span className="text-sm text-muted-foreground">Fully returned</span>
            )}
          </div>
        );
      })}
    </div>
  );
}

export interface ReturnSelectProps {
  sale: ReturnableSale;
  taxTemplate: TaxTemplate | null;
  quantities: ReturnQuantities;
  setQuantities: (change: (current: ReturnQuantities) => ReturnQuantities) => void;
  reason: string;
  setReason: (reason: string) => void;
  message: string | null;
  setMessage: (text: string | null) => void;
  failure: string | null;
  money: Money;
  /** The lines are chosen: on to the manager's approval. */
  onProcess: () => void;
  onVoid: () => void;
  onFixPayment: () => void;
  onBack: () => void;
}

/** The sale found, where a return starts and the two corrections branch off. */
export function ReturnSelect(props: ReturnSelectProps) {
  const { sale, quantities, money } = props;
  const estimated = refundTotal(sale, selectedLines(sale, quantities), props.taxTemplate);
  return (
    <CentredCard
      className="max-w-lg"
      title={sale.sales_invoice}
      description={`${sale.posting_date} · ${money(sale.grand_total)} total`}
    >
      <ReturnLines sale={sale} quantities={quantities} setQuantities={props.setQuantities} money={money} />
      <LabelledInput
        id="return-reason"
        label="Reason (optional)"
        placeholder="e.g. wrong size, defective, changed mind"
        value={props.reason}
        onTextChange={props.setReason}
      />
      <div className="flex items-center justify-between font-bold">
        <span>Estimated refund</span>
        <span data-testid="estimated-refund">{money(estimated)}</span>
      </div>
      <ProblemAlert text={props.message} />
      <ProblemAlert text={props.failure} />
      <Button
        type="button"
        className="self-start"
        onClick={() => {
          if (selectedLines(sale, quantities).length === 0) {
            props.setMessage(SELECT_A_LINE_TEXT);
            return;
          }
          props.setMessage(null);
          props.onProcess();
        }}
      >
        Process return
      </Button>
      <div className="flex gap-2 border-t pt-4">
        <Button type="button" variant="outline" className="flex-1" onClick={props.onVoid}>
          Void this sale
        </Button>
        <Button type="button" variant="outline" className="flex-1" onClick={props.onFixPayment}>
          Fix payment method
        </Button>
      </div>
      <BackButton onClick={props.onBack} />
    </CentredCard>
  );
}

export interface RefundMethodProps {
  approver: LocalCashier;
  total: number;
  paymentMethods: PaymentMethod[];
  refundMethod: string | null;
  setRefundMethod: (method: string) => void;
  failure: string | null;
  money: Money;
  onComplete: () => void;
  onBack: () => void;
}

export function RefundMethod(props: RefundMethodProps) {
  const { refundMethod } = props;
  return (
    <CentredCard
      title="Refund method"
      description={`Approved by ${props.approver.displayName} · ${props.money(props.total)}`}
    >
      <div className="flex flex-wrap gap-2">
        {props.paymentMethods.map((method) => (
          <Button
            key={method.mode_of_payment}
            type="button"
            variant={method.mode_of_payment === refundMethod ? "default" : "outline"}
            onClick={() => props.setRefundMethod(method.mode_of_payment)}
          >
            {method.mode_of_payment}
          </Button>
        ))}
      </div>
      <p className="text-xs text-muted-foreground">
        The refund doesn't have to match how the customer originally paid.
      </p>
      <ProblemAlert text={props.failure} />
      <Button type="button" className="self-start" disabled={refundMethod === null} onClick={props.onComplete}>
        Complete return
      </Button>
      <BackButton onClick={props.onBack} />
    </CentredCard>
  );
}

export function ReturnDone({ answer, money, onClose }: { answer: ReturnResponse; money: Money; onClose: () => void }) {
  return (
    <CentredCard title="Return complete" description={answer.sales_invoice}>
      <div className="flex items-center justify-between font-bold">
        <span>Refunded</span>
        <span>{money(Math.abs(answer.grand_total))}</span>
      </div>
      <p className="text-xs text-muted-foreground">{`Against ${answer.return_against}`}</p>
      <Button type="button" className="self-start" onClick={onClose}>
        Back to till
      </Button>
    </CentredCard>
  );
}
