// What the till tells the application root: whether a shift is open, and the
// close-till action the header's menu calls.
import { useEffect } from "react";
import type { CloseShiftTrigger } from "./till-screen-props";

export interface RootLinks {
  openShiftId: string | null;
  onShiftOpenChange: (open: boolean) => void;
  closeShiftTriggerRef: { current: CloseShiftTrigger | null };
  /** Asks for the close-till screen. The callbacks keep their identity from render to render. */
  requestCloseTill: () => void;
  refreshOpenShift: () => void;
}

export function useRootLinks(links: RootLinks): void {
  const { openShiftId, onShiftOpenChange, closeShiftTriggerRef, requestCloseTill, refreshOpenShift } = links;
  useEffect(() => {
    onShiftOpenChange(openShiftId !== null);
  }, [openShiftId, onShiftOpenChange]);

  useEffect(() => {
    closeShiftTriggerRef.current = () => {
      requestCloseTill();
      // The outbox may have synced the opening since the shift was read; the
      // close screen's not-synced warning goes by this copy.
      refreshOpenShift();
    };
    return () => {
      closeShiftTriggerRef.current = null;
    };
  }, [closeShiftTriggerRef, requestCloseTill, refreshOpenShift]);
}
