// Loaded into the till's page with --bench-echo (QPOS_BENCH_SCRIPT) before
// any of the page's own script: the window's first keydown listener, in the
// capture phase, so the key log sees every key the page gets, also those
// the page then holds back from the field (a scanner's) and never lets on.
(() => {
  window.__qposKeyTap = null;
  window.addEventListener("keydown", (event) => window.__qposKeyTap?.(event), true);
})();
