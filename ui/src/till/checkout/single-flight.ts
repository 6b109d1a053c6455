// Keeps a button's action from running twice at once.
import { useCallback, useRef } from "react";

/**
 * Runs one action at a time: a press that comes while the last one is still
 * running does nothing. React state changes too late to stop a quick second
 * press, so the guard is a ref.
 */
export function useSingleFlight(): (action: () => Promise<void>) => Promise<void> {
  const running = useRef(false);
  return useCallback(async (action) => {
    if (running.current) return;
    running.current = true;
    try {
      await action();
    } finally {
      running.current = false;
    }
  }, []);
}
