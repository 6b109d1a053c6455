// Bundled by refresh.mjs and run inside the till's window: the page's own
// catalogue refresh (the LocalStore code of ui/src/data that the refresh's
// worker and the page run, here both on the page, the page's invoke() and
// the web view's channel) on a generated catalogue.
import {
  catalogDbPath,
  catalogReplacement,
  countItems,
  getDb,
  runCatalogReplacement,
  type CatalogBootstrap,
} from "@/data";
import { setTransport } from "@/shell/invoke";
// @ts-expect-error plain JavaScript shared with the Node runner
import { bigBootstrap } from "./catalogue.mjs";

/** Milliseconds of one refresh, and where they went. */
interface Timing {
  total: number;
  /** The answer's check, the statements and their JSON text, until the message is posted. */
  page: number;
  /** From posting the message to its answer: the channel, the shell's parsing, the SQL, the reply. */
  shell: number;
  /** Reading the answer. */
  reply: number;
  bytesOut: number;
  bytesBack: number;
}

interface BenchApi {
  build(items: number, barcodes: number, version: string): void;
  refresh(): Promise<Timing>;
  counts(): Promise<{ items: number; barcodes: number; version: string | null }>;
}

let prepared: CatalogBootstrap | null = null;

// The web view's channel with the moments of the last call noted; the
// refresh's last call is its batch.
const last = { sentAt: 0, answeredAt: 0, bytesOut: 0, bytesBack: 0 };
setTransport(async (message) => {
  const channel = window.webkit?.messageHandlers?.qpos;
  if (!channel) throw new Error("no channel");
  last.sentAt = performance.now();
  last.bytesOut = message.length;
  const reply = await channel.postMessage(message);
  last.answeredAt = performance.now();
  last.bytesBack = String(reply).length;
  return reply;
});

const api: BenchApi = {
  build(items, barcodes, version) {
    prepared = bigBootstrap({ items, barcodes, version }) as CatalogBootstrap;
  },
  async refresh() {
    if (!prepared) throw new Error("no catalogue built");
    const db = await catalogDbPath();
    const start = performance.now();
    await runCatalogReplacement(catalogReplacement(prepared, db));
    const end = performance.now();
    return {
      total: end - start,
      page: last.sentAt - start,
      shell: last.answeredAt - last.sentAt,
      reply: end - last.answeredAt,
      bytesOut: last.bytesOut,
      bytesBack: last.bytesBack,
    };
  },
  async counts() {
    const db = await getDb();
    const [row] = await db.select<{ barcodes: number; version: string | null }>(
      "SELECT (SELECT COUNT(*) FROM item_barcodes) AS barcodes, (SELECT value FROM sync_meta WHERE key = 'catalog_version') AS version",
    );
    return { items: await countItems(), barcodes: row?.barcodes ?? 0, version: row?.version ?? null };
  },
};

(window as unknown as { __qposBench: BenchApi }).__qposBench = api;
