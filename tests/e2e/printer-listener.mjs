// A receipt printer on 127.0.0.1 that keeps the bytes of every connection.
import { createServer } from "node:net";

/** Listens on `port` when given (a printer switched back on at its address), else on a free one. */
export async function startPrinterListener({ port = 0 } = {}) {
  const finished = [];
  const waiting = [];
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    const chunks = [];
    socket.on("data", (chunk) => chunks.push(chunk));
    socket.on("close", () => {
      sockets.delete(socket);
      const job = Buffer.concat(chunks);
      const taker = waiting.shift();
      if (taker) taker(job);
      else finished.push(job);
    });
  });
  await new Promise((listening) => server.listen(port, "127.0.0.1", listening));
  return {
    port: server.address().port,
    /** The bytes of the next connection that closes, in arrival order. */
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
