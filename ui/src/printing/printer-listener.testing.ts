// Test tooling: a receipt printer on 127.0.0.1 that keeps the bytes of every
// connection it is sent.
import { createServer, type AddressInfo, type Socket } from "node:net";

export interface PrinterListener {
  port: number;
  /** The bytes of the next connection that closes (taken in arrival order). */
  nextJob(): Promise<Buffer>;
  close(): Promise<void>;
}

export async function startPrinterListener(): Promise<PrinterListener> {
  const finished: Buffer[] = [];
  const waiting: ((job: Buffer) => void)[] = [];
  const sockets = new Set<Socket>();
  const server = createServer((socket) => {
    sockets.add(socket);
    const chunks: Buffer[] = [];
    socket.on("data", (chunk: Buffer) => chunks.push(chunk));
    socket.on("close", () => {
      sockets.delete(socket);
      const job = Buffer.concat(chunks);
      const taker = waiting.shift();
      if (taker) taker(job);
      else finished.push(job);
    });
  });
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  return {
    port: (server.address() as AddressInfo).port,
    nextJob() {
      const job = finished.shift();
      if (job) return Promise.resolve(job);
      return new Promise((take) => waiting.push(take));
    },
    close() {
      for (const socket of sockets) socket.destroy();
      return new Promise((closed) => server.close(() => closed()));
    },
  };
}

/** A loopback port with nothing listening on it. */
export async function closedPort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((listening) => server.listen(0, "127.0.0.1", listening));
  const { port } = server.address() as AddressInfo;
  await new Promise((closed) => server.close(closed));
  return port;
}
