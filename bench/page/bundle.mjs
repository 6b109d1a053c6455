// Bundles a benchmark entry with the page's own sources (the "@" alias of
// ui/) into one script to run inside the till's window, with the page's Vite.
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { repoRoot } from "./till.mjs";

export async function bundleForPage(entry) {
  const ui = join(repoRoot, "ui");
  const vitePath = createRequire(join(ui, "package.json")).resolve("vite");
  const { build } = await import(pathToFileURL(vitePath).href);
  const output = await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    resolve: { alias: { "@": join(ui, "src") } },
    build: {
      write: false,
      minify: true,
      target: "es2022",
      lib: { entry, formats: ["iife"], name: "qposBenchBundle", fileName: () => "bench.js" },
    },
  });
  const result = Array.isArray(output) ? output[0] : output;
  const chunk = result.output.find((file) => file.type === "chunk");
  return chunk.code;
}
