// Test tooling for server calls: the business-server test double on loopback
// for a file's tests, and the failure a call ends with.
import { afterAll, beforeAll, beforeEach } from "vitest";
import { startFakeServer, type FakeServer } from "../../../tests/fake-server/server.mjs";
import { setApiBaseUrl } from "./client";

/** Starts the test double for the file's tests, seeded afresh and addressed before each; answers it once started. */
export function withFakeServer(): () => FakeServer {
  let server: FakeServer | null = null;
  beforeAll(async () => {
    server = await startFakeServer();
  });
  afterAll(async () => {
    await server?.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(() => {
    server?.reset();
    if (server) setApiBaseUrl(server.url);
  });
  return () => {
    if (!server) throw new Error("the test double has not started");
    return server;
  };
}

/** The failure a call ends with (the test fails if it succeeds). */
export async function failureOf(call: Promise<unknown>): Promise<unknown> {
  return call.then(
    () => {
      throw new Error("the call succeeded");
    },
    (error: unknown) => error,
  );
}
