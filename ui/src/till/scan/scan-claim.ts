// How the screen on show takes a scan: into the cart, as the first item of
// a new sale, or not at all. A child screen of the till says so itself;
// one that says nothing refuses scans.
import { createContext, useContext, useEffect } from "react";

export type ScanClaim = { kind: "cart" } | { kind: "new-sale"; startNewSale: () => void } | { kind: "refuse" };

export const refuseScans: ScanClaim = { kind: "refuse" };
export const scansToCart: ScanClaim = { kind: "cart" };

export const ScanClaimContext = createContext<(claim: ScanClaim | null) => void>(() => {});

/** Declares how scans are taken while the calling screen is shown. */
export function useScanClaim(claim: ScanClaim): void {
  const setClaim = useContext(ScanClaimContext);
  useEffect(() => {
    setClaim(claim);
    return () => setClaim(null);
  }, [setClaim, claim]);
}
