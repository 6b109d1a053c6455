// A card centred in the screen's area, with its title and description.
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "./card";
import { mergeClassNames } from "./merge-class-names";

/** Scrolls every container around `element` back to its top. */
function scrollAroundToTop(element: HTMLElement): void {
  for (let box = element.parentElement; box !== null; box = box.parentElement) {
    if (box.scrollTop !== 0) box.scrollTop = 0;
  }
}

/**
 * An area at least as high as its container with its one child centred. A
 * child taller than the container makes the area grow, so the content area
 * around it scrolls instead of cutting off the child's top and bottom.
 * Each new screen drawn in one starts at its top, title first, not at the
 * place the screen before it was scrolled to.
 */
export function CentredArea({ children }: { children: ReactNode }) {
  const area = useRef<HTMLDivElement>(null);
  // After the new screen's own focus, which may have scrolled to its field.
  useLayoutEffect(() => {
    if (area.current) scrollAroundToTop(area.current);
  }, []);
  return (
    <div ref={area} className="flex min-h-full w-full items-center justify-center p-4">
      {children}
    </div>
  );
}

export interface TitledCardProps {
  title: ReactNode;
  description?: ReactNode;
  /** Added to the card's classes, e.g. a wider "max-w-md". */
  className?: string;
  /** Added to the body's column classes, e.g. "items-start gap-3". */
  contentClassName?: string;
  children: ReactNode;
}

/** A narrow card: a title, an optional description, and a column of content. */
export function TitledCard({ title, description, className, contentClassName, children }: TitledCardProps) {
  return (
    <Card className={mergeClassNames("w-full max-w-sm", className)}>
      <CardHeader>
        <CardTitle>{title}</CardTitle>
        {description !== undefined && <CardDescription>{description}</CardDescription>}
      </CardHeader>
      <CardContent className={mergeClassNames("flex flex-col gap-4", contentClassName)}>{children}</CardContent>
    </Card>
  );
}

/** The narrow card, centred in a full-height area. */
export function CentredCard(props: TitledCardProps) {
  return (
    <CentredArea>
      <TitledCard {...props} />
    </CentredArea>
  );
}
