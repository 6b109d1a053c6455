// Test tooling: a wait for what a test expects, retried until it passes
// within the shared limit, for waits that may run under faked intervals
// (testing-library's waitFor polls with setInterval).
import { vi } from "vitest";
import { TEST_WAIT_MS } from "./wait-limit";

export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: TEST_WAIT_MS, interval: 20 });
}
