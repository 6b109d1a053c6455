// The real till screen with the background work that sits above it.
import { TillExtensionsProvider, TillScreen, type TillScreenProps } from "@/till";
import { tillExtensions } from "./till-extensions";

/** The till screen with the outbox's passes and the upkeep plugged in. */
export function WiredTillScreen(props: TillScreenProps) {
  return (
    <TillExtensionsProvider value={tillExtensions}>
      <TillScreen {...props} />
    </TillExtensionsProvider>
  );
}
