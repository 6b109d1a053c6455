// The narrow card these screens show centred in the till's full-height area.
import type { ReactNode } from "react";
import { Alert, AlertDescription, Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/kit";
import { mergeClassNames } from "@/kit/merge-class-names";

export function CentredCard({
  title,
  description,
  className,
  children,
}: {
  title: ReactNode;
  description?: ReactNode;
  /** Width limit, e.g. "max-w-sm". */
  className?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex h-full items-center justify-center p-4">
      <Card className={mergeClassNames("w-full max-w-sm", className)}>
        <CardHeader>
          <CardTitle>{title}</CardTitle>
          {description !== undefined && <CardDescription>{description}</CardDescription>}
        </CardHeader>
        <CardContent className="flex flex-col gap-4">{children}</CardContent>
      </Card>
    </div>
  );
}

/** A full-height area with its content centred (the approval panel, a waiting line). */
export function CentredArea({ children }: { children: ReactNode }) {
  return <div className="flex h-full items-center justify-center p-4">{children}</div>;
}

/** A destructive alert with the text, when there is one. */
export function ProblemAlert({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <Alert variant="destructive">
      <AlertDescription>{text}</AlertDescription>
    </Alert>
  );
}
