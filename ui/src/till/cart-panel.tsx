// The cart side of the till: its lines with their buttons and fields, the
// estimated totals, and the buttons that sell or park the cart.
import { memo, useState, type FocusEvent, type MouseEvent } from "react";
import { Minus, Plus, Trash2 } from "lucide-react";
import { Button, Card, CardContent, CardFooter, CardHeader, CardTitle, formatMoney, readPercent } from "@/kit";
import { cartLineTotal, leadingNumber, qtyStep, roundQty, shortNumber, type CartLine } from "./cart";
import { ItemImage, keepSearchFocus } from "./catalog-tile";

export interface CartPanelProps {
  cashierName: string;
  lines: readonly CartLine[];
  currency: string | null;
  subtotal: number;
  tax: number;
  undoAvailable: boolean;
  onRemove: (line: CartLine) => void;
  onMinus: (line: CartLine) => void;
  onPlus: (line: CartLine) => void;
  onQtyField: (line: CartLine, text: string) => void;
  onDiscount: (line: CartLine, percent: number) => void;
  onFieldLeft: () => void;
  onUndo: () => void;
  onCompleteSale: () => void;
  onHoldSale: () => void;
}

/**
 * Whether a line's button pressed from the keyboard holds the focus and is
 * about to go with its line: the search field then takes the focus back, so
 * the next scan is not lost. A mouse press never moves the focus there.
 */
function focusGoesWithLine(event: MouseEvent<HTMLButtonElement>, lineGoes: boolean): boolean {
  return lineGoes && document.activeElement === event.currentTarget;
}

/**
 * Whether a line's field was left for nowhere (Enter, or a press on the
 * page's background): the search field then takes the focus back, so the
 * next scan is not lost. Tab and Shift+Tab go on to the control beside it.
 */
function leftForNowhere(event: FocusEvent): boolean {
  return event.relatedTarget === null;
}

/**
 * The quantity of a fractional line, typed. A quantity above 0 counts at
 * once; 0 or an empty field is held until the field is left, since "0.5"
 * starts with a 0 and a cleared field is usually being typed again. Leaving
 * the field with 0 or nothing in it removes the line. Enter leaves it.
 */
function QtyField({
  line,
  onQtyField,
  onFieldLeft,
}: { line: CartLine } & Pick<CartPanelProps, "onQtyField" | "onFieldLeft">) {
  const [draft, setDraft] = useState<string | null>(null);
  const held = draft !== null && leadingNumber(draft) <= 0;
  return (
    <input
      type="number"
      min={0}
      step={0.01}
      aria-label={`Quantity of ${line.item.itemName}`}
      className="no-spinner h-6 w-14 rounded-md border border-input bg-transparent px-1 text-center text-sm"
      value={held ? draft : line.qty}
      onChange={(event) => {
        const text = event.target.value;
        setDraft(text);
        if (leadingNumber(text) > 0) onQtyField(line, text);
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          event.currentTarget.blur();
        }
      }}
      onBlur={(event) => {
        if (held) onQtyField(line, draft);
        setDraft(null);
        // A held 0 or empty field takes its line, and the control Tab went to, with it.
        if (held || leftForNowhere(event)) onFieldLeft();
      }}
    />
  );
}

/**
 * A line's "% off", typed: read by the one percentage reader, so "1,5" or
 * "1.2.3" is refused with what to type rather than read as 0 or a prefix,
 * and the line keeps its discount. The text stays as typed while it reads
 * as the line's discount ("5." is 5); a capped one shows the cap.
 */
function DiscountField({
  line,
  discountAllowed,
  onDiscount,
  onFieldLeft,
  onError,
}: {
  line: CartLine;
  discountAllowed: boolean;
  onError: (error: string | null) => void;
} & Pick<CartPanelProps, "onDiscount" | "onFieldLeft">) {
  const [draft, setDraft] = useState<string | null>(null);
  const read = draft === null ? null : readPercent(draft);
  const keepDraft = read !== null && (!read.ok || (read.value ?? 0) === line.discountPercentage);
  const shown = line.discountPercentage === 0 ? "" : String(line.discountPercentage);
  return (
    <input
      type="text"
      inputMode="decimal"
      placeholder="0"
      aria-label={`Discount on ${line.item.itemName}`}
      aria-invalid={read !== null && !read.ok}
      disabled={!discountAllowed}
      className="h-6 w-10 bg-transparent text-right outline-none aria-invalid:text-destructive"
      value={keepDraft && draft !== null ? draft : shown}
      onChange={(event) => {
        const text = event.target.value;
        const typed = readPercent(text);
        setDraft(text);
        onError(typed.ok ? null : typed.error);
        if (typed.ok) onDiscount(line, typed.value ?? 0);
      }}
      onBlur={(event) => {
        setDraft(null);
        onError(null);
        if (leftForNowhere(event)) onFieldLeft();
      }}
    />
  );
}

type LineActions = Pick<
  CartPanelProps,
  "onRemove" | "onMinus" | "onPlus" | "onQtyField" | "onDiscount" | "onFieldLeft"
>;

/**
 * One line; drawn again only when the line itself, the currency or a
 * callback changes, so a scan that adds a line draws that line alone, not
 * every line already in the cart (pass stable callbacks).
 */
const CartLineRow = memo(function CartLineRow({
  line,
  currency,
  ...actions
}: { line: CartLine; currency: string | null } & LineActions) {
  const { item } = line;
  const discountAllowed = item.maxDiscount > 0;
  const [discountError, setDiscountError] = useState<string | null>(null);
  return (
    <div data-testid="cart-line" data-item-code={item.itemCode} className="flex flex-col gap-2 py-3">
      <div className="flex items-center gap-3">
        <div className="flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-md bg-muted">
          <ItemImage item={item} alt="" />
        </div>
        <div className="min-w-0 flex-1">
          <div className="truncate font-medium">{item.itemName}</div>
          <div className="text-xs text-muted-foreground">
            {formatMoney(item.price ?? 0, currency)} × {shortNumber(line.qty)}
          </div>
        </div>
        <div className="flex flex-col items-end">
          <span className="font-semibold">{formatMoney(cartLineTotal(line), currency)}</span>
          <Button
            variant="ghost"
            size="icon-xs"
            aria-label={`Remove ${item.itemName}`}
            className="text-muted-foreground hover:text-destructive"
            onMouseDown={keepSearchFocus}
            onClick={(event) => {
              const refocus = focusGoesWithLine(event, true);
              actions.onRemove(line);
              if (refocus) actions.onFieldLeft();
            }}
          >
            <Trash2 />
          </Button>
        </div>
      </div>
      <div className="ml-[60px] flex items-center gap-2">
        <Button
          variant="outline"
          size="icon-xs"
          aria-label={`Less ${item.itemName}`}
          onMouseDown={keepSearchFocus}
          onClick={(event) => {
            const refocus = focusGoesWithLine(event, roundQty(line.qty - qtyStep(item)) <= 0);
            actions.onMinus(line);
            if (refocus) actions.onFieldLeft();
          }}
        >
          <Minus />
        </Button>
        {item.allowFraction ? (
          <QtyField line={line} onQtyField={actions.onQtyField} onFieldLeft={actions.onFieldLeft} />
        ) : (
          <span className="min-w-6 text-center">{shortNumber(line.qty)}</span>
        )}
        <Button
          variant="outline"
          size="icon-xs"
          aria-label={`More ${item.itemName}`}
          onMouseDown={keepSearchFocus}
          onClick={() => actions.onPlus(line)}
        >
          <Plus />
        </Button>
        <label
          className="ml-auto flex shrink-0 items-center gap-1 rounded-full border px-2 text-xs whitespace-nowrap"
          title={
            discountAllowed ? undefined : "No discount limit set for this item - a manager needs to set one first."
          }
        >
          <DiscountField
            line={line}
            discountAllowed={discountAllowed}
            onDiscount={actions.onDiscount}
            onFieldLeft={actions.onFieldLeft}
            onError={setDiscountError}
          />
          % off
        </label>
      </div>
      {discountError !== null && (
        <p role="alert" className="ml-[60px] text-xs text-destructive">
          {discountError}
        </p>
      )}
    </div>
  );
});

/** Drawn again only when its own properties change: not at every keystroke in the search field. */
export const CartPanel = memo(function CartPanel(props: CartPanelProps) {
  const { lines, currency } = props;
  const hasLines = lines.length > 0;
  return (
    <Card className="h-full min-h-0 md:[contain:size_layout_style]">
      <CardHeader>
        <CardTitle className="text-base">Cart · {props.cashierName}</CardTitle>
      </CardHeader>
      <CardContent className="themed-scroll min-h-0 flex-1 divide-y overflow-y-auto">
        {hasLines ? (
          lines.map((line, index) => (
            <CartLineRow
              key={`${line.item.itemCode}-${index}`}
              line={line}
              currency={currency}
              onRemove={props.onRemove}
              onMinus={props.onMinus}
              onPlus={props.onPlus}
              onQtyField={props.onQtyField}
              onDiscount={props.onDiscount}
              onFieldLeft={props.onFieldLeft}
            />
          ))
        ) : (
          <p className="text-muted-foreground">No items yet.</p>
        )}
      </CardContent>
      <CardFooter className="flex-col items-stretch gap-3">
        {hasLines ? (
          <Button
            variant="outline"
            size="sm"
            className="w-full"
            disabled={!props.undoAvailable}
            onMouseDown={keepSearchFocus}
            onClick={props.onUndo}
          >
            Undo last item (F9)
          </Button>
        ) : null}
        <div className="flex justify-between text-muted-foreground">
          <span>Subtotal</span>
          <span data-testid="subtotal">{formatMoney(props.subtotal, currency)}</span>
        </div>
        <div className="flex justify-between text-muted-foreground">
          <span>Estimated tax</span>
          <span data-testid="estimated-tax">{formatMoney(props.tax, currency)}</span>
        </div>
        <div className="flex justify-between text-base font-semibold">
          <span>Estimated total</span>
          <span data-testid="estimated-total">{formatMoney(props.subtotal + props.tax, currency)}</span>
        </div>
        <Button className="w-full" disabled={!hasLines} onClick={props.onCompleteSale}>
          Complete sale
        </Button>
        {hasLines ? (
          <Button variant="outline" className="w-full" onMouseDown={keepSearchFocus} onClick={props.onHoldSale}>
            Hold sale
          </Button>
        ) : null}
      </CardFooter>
    </Card>
  );
});
