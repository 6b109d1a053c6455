import type { ReactNode } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/kit";

/** Centres one child in the full-height area of the till. */
export function Centred({ children }: { children: ReactNode }) {
  return <div className="flex h-full w-full items-center justify-center p-4">{children}</div>;
}

/** The checkout's one narrow card, centred. */
export function CheckoutCard({
  title,
  description,
  children,
}: {
  title: ReactNode;
  description: ReactNode;
  children: ReactNode;
}) {
  return (
    <Centred>
      <Card className="w-full max-w-sm">
        <CardHeader>
          <CardTitle>{title}</CardTitle>
          <CardDescription>{description}</CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col items-start gap-3">{children}</CardContent>
      </Card>
    </Centred>
  );
}

/** A label or text at the start and an amount at the end. */
export function AmountRow({ className = "", children }: { className?: string; children: ReactNode }) {
  return <div className={`flex w-full items-center justify-between gap-2 ${className}`.trim()}>{children}</div>;
}
