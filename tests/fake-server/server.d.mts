// Types of the business-server test double for the page's TypeScript tests.

export interface RecordedRequest {
  /** 1 for the first request since start or reset. */
  seq: number;
  /** Short method name, e.g. "sales.complete_sale". */
  method: string;
  path: string;
  authorization: string | null;
  contentType: string | null;
  /** The parsed body; undefined when it was not JSON. */
  body: unknown;
  rawBody: string;
  /** Null when the connection was dropped. */
  status: number | null;
  outcome: "ok" | "repeat" | "refused" | "failed" | "dropped" | "unauthorised" | "unknown" | null;
  at: string;
}

export interface FakeServerState {
  devices: Record<string, Record<string, unknown>>;
  activationCodes: Record<string, Record<string, string>>;
  setupCodes: Record<string, Record<string, string>>;
  resetCodes: Record<string, Record<string, string>>;
  bootstrap: Record<string, unknown> & { items: Array<Record<string, unknown>> };
  customers: Array<{ customer_name: string; mobile_no: string }>;
  quotations: Array<Record<string, unknown>>;
  sales: Array<Record<string, unknown>>;
  shifts: Array<Record<string, unknown>>;
  expenses: Array<Record<string, unknown>>;
  returns: Array<Record<string, unknown>>;
  corrections: Array<Record<string, unknown>>;
  backups: Array<{ trigger: string; app_version: string | null; payload: unknown }>;
  updateStatuses: string[];
  activations: Array<Record<string, unknown>>;
  provisions: Array<Record<string, unknown>>;
  counters: Record<string, number>;
}

export interface Times {
  /** Misbehave this many times, then answer normally; always when absent. */
  times?: number;
}

/** Method names may be short ("sales.complete_sale"), full, or "*" for all. */
export interface FakeServer {
  url: string;
  port: number;
  readonly state: FakeServerState;
  refuse(method: string, message: string, options?: Times & { status?: number }): void;
  /** Answers `status` (500 when absent) with an HTML page and no server message. */
  fail(method: string, options?: Times & { status?: number }): void;
  delay(method: string, ms: number, options?: Times): void;
  drop(method: string, options?: Times): void;
  /** Keeps requests unanswered until `release`, then answers them normally. */
  hold(method: string, options?: Times): void;
  /** Answers the requests a hold keeps (every hold's when none is named) and ends the hold. */
  release(method?: string): void;
  /** Answers normally, then sends the same answer again on its connection. */
  twice(method: string, options?: Times): void;
  clear(method?: string): void;
  reset(): void;
  requests(method?: string): RecordedRequest[];
  stop(): Promise<void>;
}

export declare const SEED_DEVICE: {
  device: string;
  api_key: string;
  api_secret: string;
  pos_profile: string;
};
export declare const METHOD_NAMES: string[];
export declare function startFakeServer(options?: {
  port?: number;
  extraItems?: number;
  /** Serve HTTPS with this key and certificate (see tls.mjs). */
  tls?: { key: Buffer | string; cert: Buffer | string } | null;
  /** Makes the seed state (also on reset); the test seed when absent. */
  createState?: () => FakeServerState;
  /** The state to start from; a fresh seed when absent. */
  state?: FakeServerState;
  /** Runs after every answered method request that may have changed the state. */
  onChange?: (state: FakeServerState) => void;
  /** A file the server serves on GET (e.g. an item's picture), or null for none. */
  file?: (path: string, state: FakeServerState) => { contentType: string; body: string | Uint8Array } | null;
}): Promise<FakeServer>;
export declare function activationCodeFor(serverUrl: string, code?: string): string;
export declare function seedAuthHeader(): string;
