// Bundled by refresh.mjs and run inside the till's window: the page's own
// catalogue refresh (the LocalStore code of ui/src/data, the page's invoke()
// and the web view's channel) on a generated catalogue.
import { countItems, getDb, replaceCatalog, type CatalogBootstrap } from "@/data";
// @ts-expect-error plain JavaScript shared with the Node runner
import { bigBootstrap } from "./catalogue.mjs";

interface BenchApi {
  build(items: number, barcodes: number, version: string): void;
  refresh(): Promise<number>;
  counts(): Promise<{ items: number; barcodes: number; version: string | null }>;
}

let prepared: CatalogBootstrap | null = null;

const api: BenchApi = {
  build(items, barcodes, version) {
    prepared = bigBootstrap({ items, barcodes, version }) as CatalogBootstrap;
  },
  async refresh() {
    if (!prepared) throw new Error("no catalogue built");
    const start = performance.now();
    await replaceCatalog(prepared);
    return performance.now() - start;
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
