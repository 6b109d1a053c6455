// Starts a background pass after an opening or closing is stored.
import type { ApiCredentials } from "@/api";
import { runSyncPass } from "@/sync";

/** Sends the stored opening or closing when it can; nobody waits for it, and its failures are dropped. */
export function startSyncPass(credentials: ApiCredentials): void {
  void runSyncPass({ apiKey: credentials.apiKey, apiSecret: credentials.apiSecret }).catch(() => undefined);
}
