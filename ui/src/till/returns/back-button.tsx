// The quiet button that leaves a returns step for the one before it.
import type { ReactNode } from "react";
import { Button } from "@/kit";

export function BackButton({ onClick, children = "Back" }: { onClick: () => void; children?: ReactNode }) {
  return (
    <Button type="button" variant="ghost" className="self-start" onClick={onClick}>
      {children}
    </Button>
  );
}
