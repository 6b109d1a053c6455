// The real till screen with its child screens and background jobs.
import { TillExtensionsProvider, TillScreen, type TillScreenProps } from "@/till";
import { tillExtensions } from "./till-extensions";

/** The till screen with every child screen and background job plugged in. */
export function WiredTillScreen(props: TillScreenProps) {
  return (
    <TillExtensionsProvider value={tillExtensions}>
      <TillScreen {...props} />
    </TillExtensionsProvider>
  );
}
