// A placeholder till screen for tests of the root that need no till.
import type { TillScreenProps } from "@/till";

/** Stands in for the till screen until it is wired in: shows nothing. */
export function PendingTillScreen(_props: TillScreenProps) {
  return null;
}
