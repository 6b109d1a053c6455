import type { ReactNode } from "react";
import type { ApiCredentials } from "@/api";
import { runSyncPass } from "@/sync";
import { CheckoutCard } from "../checkout/layout";

/** The shift screens' narrow card, centred like the checkout's. */
export function ShiftCard(props: { title: ReactNode; description: ReactNode; children: ReactNode }) {
  return <CheckoutCard {...props} />;
}

/** Sends the stored opening or closing when it can; nobody waits for it, and its failures are dropped. */
export function startSyncPass(credentials: ApiCredentials): void {
  void runSyncPass({ apiKey: credentials.apiKey, apiSecret: credentials.apiSecret }).catch(() => undefined);
}
