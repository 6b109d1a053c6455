import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// The shell passes --outDir for its own build folder; the default keeps the
// page next to the sources for a plain `npm run build`.
export default defineConfig({
  plugins: [react(), tailwindcss()],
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
    testTimeout: 30000,
    hookTimeout: 30000,
  },
});
