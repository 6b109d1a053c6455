// Types of the delaying, dropping loopback proxy for the page's TypeScript tests.

export interface LinkProxy {
  port: number;
  stats(): { connections: number; drops: number };
  setDropRate(rate: number): void;
  stop(): Promise<void>;
}

export declare function startLinkProxy(options: {
  targetPort: number;
  oneWayMs?: number;
  dropRate?: number;
  seed?: number;
}): Promise<LinkProxy>;
