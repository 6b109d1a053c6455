// Test tooling: the one limit a page test's wait for an event runs to, set
// for a busy machine (a CI machine may answer in seconds what takes
// milliseconds here). testing-library's findBy and waitFor, expect.poll and
// `eventually` all wait this long before a test fails.
export const TEST_WAIT_MS = 20_000;
