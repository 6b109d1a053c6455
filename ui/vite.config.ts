import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";
import { TEST_WAIT_MS } from "./src/shell/testing/wait-limit";

// The window draws its first frame (the "Loading..." the page holds) before
// the page's script is parsed and run, which holds the page for tens of
// milliseconds: the script is fetched at once, as a preload, and started
// after that frame. A page that is not drawn (a hidden window gets no
// animation frames) starts it after a short wait all the same. The Latin
// face of the page's font, which that frame's text waits for, is fetched at
// once too, not only once the style sheet has been read.
function firstFrameBeforeScript(): Plugin {
  const entryTag = /\s*<script type="module" crossorigin src="([^"]+)"><\/script>/;
  const firstFont = /^assets\/geist-latin-wght-normal-[^/]+\.woff2$/;
  return {
    name: "first-frame-before-script",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle }) {
        const entry = entryTag.exec(html);
        const font = Object.keys(bundle ?? {}).find((name) => firstFont.test(name));
        if (!entry || !font) {
          throw new Error("first-frame-before-script: the page's entry script or its font was not found");
        }
        const src = JSON.stringify(entry[1]);
        const preloads =
          `\n    <link rel="preload" as="script" crossorigin href=${src}>` +
          `\n    <link rel="preload" as="font" type="font/woff2" crossorigin href="/${font}">`;
        const start =
          `<script>{let started=false;const start=()=>{if(started)return;started=true;import(${src});};` +
          `requestAnimationFrame(()=>setTimeout(start));setTimeout(start,100);}</script>`;
        return html.replace(entryTag, preloads).replace("</body>", `  ${start}\n  </body>`);
      },
    },
  };
}

// The shell passes --outDir for its own build folder; the default keeps the
// page next to the sources for a plain `npm run build`.
export default defineConfig({
  plugins: [react(), tailwindcss(), firstFrameBeforeScript()],
  resolve: { alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) } },
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  // Every asset ships as a file of its own in the shell's asset set (the
  // logo too, small as it is), never inlined into the script.
  build: { outDir: "../dist", emptyOutDir: true, target: "es2022", assetsInlineLimit: 0 },
  // Page tests drive the real shell and loopback servers; a loaded machine
  // must not turn a slow answer into a failure.
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "lint/*.test.ts"],
    setupFiles: ["src/test-setup.ts"],
    expect: { poll: { timeout: TEST_WAIT_MS } },
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
