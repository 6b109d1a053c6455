// Open quotations on the server, searched by the customer's name or phone;
// the chosen one is loaded into the cart at its quoted rates.
import { useEffect, useEffectEvent, useRef, useState, type KeyboardEvent } from "react";
import { findOpenQuotations, serverFailureText, type OpenQuotation } from "@/api";
import {
  Alert,
  AlertDescription,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Input,
  useEscapeKey,
} from "@/kit";
import { mergeClassNames } from "@/kit/merge-class-names";
import type { DeviceCredentials } from "@/access";

export interface QuotationsScreenProps {
  credentials: DeviceCredentials;
  cartHasItems: boolean;
  currency: string | null;
  onLoad: (quotation: OpenQuotation) => void | Promise<void>;
  onClose: () => void;
}

/** The pause after the last change of the search text before it is searched. */
export const QUOTATION_SEARCH_DELAY_MS = 250;

export const REPLACE_CART_WARNING =
  "The cart already has items in it. Loading a quotation replaces it — clear the cart first if you want to keep what's there.";

function QuotationCard({
  quotation,
  currency,
  highlighted,
  onPoint,
  onLoad,
}: {
  quotation: OpenQuotation;
  currency: string | null;
  highlighted: boolean;
  onPoint: () => void;
  onLoad: () => void;
}) {
  const element = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (highlighted) element.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [highlighted]);
  let title = quotation.inquirer_name ?? "Unnamed";
  if (quotation.inquirer_phone) title += ` · ${quotation.inquirer_phone}`;
  let description = quotation.name;
  if (quotation.valid_till) description += ` · valid until ${quotation.valid_till}`;
  return (
    <Card
      ref={element}
      data-testid="quotation"
      data-highlighted={highlighted}
      className={mergeClassNames("shrink-0 cursor-pointer", highlighted && "ring-2 ring-primary")}
      onMouseEnter={onPoint}
      onClick={onLoad}
    >
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        <CardDescription>{description}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-1">
        {quotation.items.map((item, index) => (
          <div key={`${item.item_code}-${index}`} className="text-sm text-muted-foreground">
            {`${item.qty} × ${item.item_name}`}
          </div>
        ))}
        <div className="mt-2 flex items-center justify-between">
          <span className="font-medium">{`${currency ?? ""} ${quotation.grand_total.toFixed(2)}`}</span>
          <Button
            type="button"
            size="sm"
            onClick={(event) => {
              // The card's own click loads it; once is enough.
              event.stopPropagation();
              onLoad();
            }}
          >
            Load into cart
          </Button>
        </div>
      </CardContent>
    </Card>
  );
}

export function QuotationsScreen({ credentials, cartHasItems, currency, onLoad, onClose }: QuotationsScreenProps) {
  const [search, setSearch] = useState("");
  const [quotations, setQuotations] = useState<OpenQuotation[]>([]);
  const [loading, setLoading] = useState(true);
  const [message, setMessage] = useState<string | null>(null);
  const [highlighted, setHighlighted] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Answers may arrive out of order; only the latest search's answer is shown.
  const latestSearch = useRef(0);
  const mounted = useRef(true);
  const loadingOne = useRef(false);
  useEscapeKey(() => {
    if (!loadingOne.current) onClose();
  });

  // Shown as loading already: the screen opens loading, a typed search says so first.
  function sendSearch(text: string) {
    const searchNumber = ++latestSearch.current;
    findOpenQuotations(credentials, text).then(
      (answer) => {
        if (!mounted.current || searchNumber !== latestSearch.current) return;
        setQuotations(answer ?? []);
        setHighlighted(0);
        setMessage(null);
        setLoading(false);
      },
      (error: unknown) => {
        if (!mounted.current || searchNumber !== latestSearch.current) return;
        setMessage(serverFailureText(error));
        setLoading(false);
      },
    );
  }

  // One search with an empty text when the screen opens.
  const searchOnOpen = useEffectEvent(() => sendSearch(""));
  useEffect(() => {
    mounted.current = true;
    searchOnOpen();
    return () => {
      mounted.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);

  function changeSearch(text: string) {
    setSearch(text);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setLoading(true);
      sendSearch(text);
    }, QUOTATION_SEARCH_DELAY_MS);
  }

  async function load(quotation: OpenQuotation) {
    if (loadingOne.current) return;
    loadingOne.current = true;
    try {
      await onLoad(quotation);
    } catch {
      // Nothing changed; the screen stays open.
      loadingOne.current = false;
      return;
    }
    onClose();
  }

  function keyDown(event: KeyboardEvent<HTMLInputElement>) {
    const last = quotations.length - 1;
    if (last >= 0 && (event.key === "ArrowDown" || event.key === "ArrowRight")) {
      event.preventDefault();
      setHighlighted((at) => Math.min(at + 1, last));
    } else if (last >= 0 && (event.key === "ArrowUp" || event.key === "ArrowLeft")) {
      event.preventDefault();
      setHighlighted((at) => Math.max(at - 1, 0));
    } else if (event.key === "Enter") {
      const chosen = quotations[highlighted];
      if (chosen) {
        event.preventDefault();
        void load(chosen);
      }
    }
  }

  return (
    <div className="flex h-full flex-col gap-4 p-4">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-xl font-semibold">Quotations</h2>
          <p className="text-sm text-muted-foreground">Load what someone was already quoted straight into the cart.</p>
        </div>
        <Button type="button" variant="ghost" onClick={onClose}>
          Close
        </Button>
      </div>
      {message !== null && (
        <Alert variant="destructive">
          <AlertDescription>{message}</AlertDescription>
        </Alert>
      )}
      {cartHasItems && (
        <Alert>
          <AlertDescription>{REPLACE_CART_WARNING}</AlertDescription>
        </Alert>
      )}
      <Input
        autoFocus
        placeholder="Search by name or phone..."
        value={search}
        onChange={(event) => changeSearch(event.target.value)}
        onKeyDown={keyDown}
      />
      {/* The cards keep their height; the list scrolls instead of squashing them. */}
      <div className="themed-scroll flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto">
        {loading ? (
          <p className="text-sm text-muted-foreground">Loading...</p>
        ) : (
          quotations.length === 0 && <p className="text-sm text-muted-foreground">No open quotations found.</p>
        )}
        {quotations.map((quotation, index) => (
          <QuotationCard
            key={quotation.name}
            quotation={quotation}
            currency={currency}
            highlighted={index === highlighted}
            onPoint={() => setHighlighted(index)}
            onLoad={() => void load(quotation)}
          />
        ))}
      </div>
    </div>
  );
}
