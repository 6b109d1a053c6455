// F9 and Escape work on the whole window while the till screen exists, also
// while a child screen is shown in its place.
import { useEffect, useRef } from "react";

export interface TillKeys {
  onUndo: () => void;
  onEscape: () => void;
}

export function useTillKeys(keys: TillKeys): void {
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "F9") {
        event.preventDefault();
        latest.current.onUndo();
      } else if (event.key === "Escape") {
        event.preventDefault();
        latest.current.onEscape();
      }
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
