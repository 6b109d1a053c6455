// Petty cash paid out of the till's drawer during the open shift: stored
// against the shift once a manager approves, and sent by the outbox.
import { useRef, useState } from "react";
import { ManagerApprovalPanel, type DeviceCredentials, type LocalCashier } from "@/access";
import { insertLocalExpense, storageFailureText } from "@/data";
import {
  Button,
  CentredArea,
  CentredCard,
  DecimalKeypad,
  formatMoney,
  Input,
  Label,
  readMoney,
  sanitizeDecimalInput,
  useEscapeKey,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from "@/kit";
import { runSyncPass } from "@/sync";
import { ProblemAlert } from "@/till/returns/problem-alert";

export interface ExpenseScreenProps {
  credentials: DeviceCredentials;
  cashier: LocalCashier;
  currency: string | null;
  expenseCategories: string[];
  localShiftId: string;
  onClose: () => void;
}

export const MISSING_FIELDS_TEXT = "Pick a category, enter an amount, and describe what it was for.";

type View = { kind: "form" } | { kind: "manager-pin" } | { kind: "result"; category: string; amount: number };

/** The amount text as a number: 0 when it holds none or is not an amount. */
function amountOf(text: string): number {
  const read = readMoney(text);
  return read.ok ? (read.value ?? 0) : 0;
}

export function ExpenseScreen({
  credentials,
  cashier,
  currency,
  expenseCategories,
  localShiftId,
  onClose,
}: ExpenseScreenProps) {
  const [view, setView] = useState<View>({ kind: "form" });
  const [category, setCategory] = useState("");
  const [amountText, setAmountText] = useState("");
  const [description, setDescription] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  // Each approval may store one expense: the panel could report a second one
  // (a double press), which must not record the cash twice.
  const approvalOpen = useRef(false);
  // Escape goes back to the till from the form and the result; during the
  // approval it is the panel's, which goes back to the form.
  useEscapeKey(onClose, view.kind !== "manager-pin");

  function continueToApproval() {
    const read = readMoney(amountText);
    const amountMissing = !read.ok && !/\d/.test(amountText);
    if (category === "" || amountMissing || (read.ok && !(amountOf(amountText) > 0)) || description.trim() === "") {
      setMessage(MISSING_FIELDS_TEXT);
      return;
    }
    // A text with digits that is not an amount says what to type instead.
    if (!read.ok) {
      setMessage(read.error);
      return;
    }
    setMessage(null);
    approvalOpen.current = true;
    setView({ kind: "manager-pin" });
  }

  async function approved(approver: LocalCashier) {
    if (!approvalOpen.current) return;
    approvalOpen.current = false;
    const amount = amountOf(amountText);
    try {
      await insertLocalExpense({
        localShiftId,
        cashierRecordName: cashier.cashierRecordName,
        approvedByRecordName: approver.cashierRecordName,
        category,
        amount,
        description: description.trim(),
      });
    } catch (failure) {
      // Nothing was recorded: back to the form, which needs a new approval.
      setMessage(`Couldn't record the expense: ${storageFailureText(failure)}`);
      setView({ kind: "form" });
      return;
    }
    runSyncPass(credentials).catch(() => {});
    setView({ kind: "result", category, amount });
  }

  if (view.kind === "manager-pin") {
    return (
      <CentredArea>
        <ManagerApprovalPanel
          title="Manager approval needed"
          description="Recording an expense requires a manager's sign-off - real cash is leaving the drawer."
          credentials={credentials}
          onApproved={(approver) => void approved(approver)}
          onCancel={() => {
            approvalOpen.current = false;
            setView({ kind: "form" });
          }}
        />
      </CentredArea>
    );
  }

  if (view.kind === "result") {
    return (
      <CentredCard title="Expense recorded" description={view.category}>
        <div className="flex items-center justify-between font-bold">
          <span>Amount</span>
          <span>{formatMoney(view.amount, currency)}</span>
        </div>
        <Button
          type="button"
          className="self-start"
          onClick={() => {
            setAmountText("");
            setCategory("");
            setDescription("");
            setMessage(null);
            setView({ kind: "form" });
          }}
        >
          Record another
        </Button>
        <Button type="button" variant="ghost" className="self-start" onClick={onClose}>
          Back to till
        </Button>
      </CentredCard>
    );
  }

  return (
    <CentredCard
      title="Record expense"
      description="Cash paid out of this till's drawer right now - a delivery rider, small supplies. Not for rent, salaries, or utilities - those are entered by a manager in the manager app, not on the till."
    >
      {/* A form, so Enter in the amount or the description goes on to the
          approval as the button does. */}
      <form
        noValidate
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          continueToApproval();
        }}
      >
        <div className="flex flex-col gap-2">
          <Label htmlFor="expense-category">Category</Label>
          <Select value={category} onValueChange={setCategory}>
            <SelectTrigger id="expense-category" className="w-full">
              <SelectValue placeholder="Select a category..." />
            </SelectTrigger>
            <SelectContent>
              {expenseCategories.map((name) => (
                <SelectItem key={name} value={name}>
                  {name}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="expense-amount">Amount</Label>
          <Input
            id="expense-amount"
            type="text"
            inputMode="decimal"
            className="h-12 text-center text-2xl"
            placeholder="0.00"
            value={amountText}
            onChange={(event) => setAmountText(sanitizeDecimalInput(event.target.value))}
          />
          <DecimalKeypad value={amountText} onChange={setAmountText} />
        </div>
        <div className="flex flex-col gap-2">
          <Label htmlFor="expense-description">What was it for?</Label>
          <Input
            id="expense-description"
            placeholder="e.g. delivery rider, packing tape"
            value={description}
            onChange={(event) => setDescription(event.target.value)}
          />
        </div>
        <ProblemAlert text={message} />
        <Button type="submit" className="self-start">
          Continue to manager approval
        </Button>
      </form>
      <Button type="button" variant="ghost" className="self-start" onClick={onClose}>
        Back to till
      </Button>
    </CentredCard>
  );
}
