// The checkout's card and its rows of amounts.
import type { ReactNode } from "react";
import { CentredCard } from "@/kit";

/** The checkout's one narrow card, centred. */
export function CheckoutCard(props: { title: ReactNode; description: ReactNode; children: ReactNode }) {
  return <CentredCard {...props} contentClassName="items-start gap-3" />;
}

/** A label or text at the start and an amount at the end. */
export function AmountRow({ className = "", children }: { className?: string; children: ReactNode }) {
  return <div className={`flex w-full items-center justify-between gap-2 ${className}`.trim()}>{children}</div>;
}
