// Test tooling: a TCP proxy on 127.0.0.1 in front of a loopback server that
// makes the link behave like a real one: each byte waits `oneWayMs` in each
// direction (so a round trip costs 2 × oneWayMs more), and, when asked, a
// connection is cut at random while data crosses it (both ends closed, the
// data in hand lost). Drops are drawn from a seeded generator, so a run can
// be repeated. It forwards bytes as they are, so TLS passes through it.
import { createConnection, createServer } from "node:net";

/** mulberry32: a small seeded generator of numbers in [0, 1). */
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * Starts the proxy to `targetPort`. `dropRate` is the chance that a chunk of
 * data, in either direction, cuts its connection instead of crossing it.
 */
export async function startLinkProxy({ targetPort, oneWayMs = 20, dropRate = 0, seed = 1 }) {
  const random = seeded(seed);
  const sockets = new Set();
  let connections = 0;
  let drops = 0;

  /** Forwards `from` to `to` after the delay, keeping order; may cut both. */
  function forward(from, to, cut) {
    let lastDue = 0;
    from.on("data", (chunk) => {
      if (dropRate > 0 && random() < dropRate) {
        drops += 1;
        cut();
        return;
      }
      const due = Math.max(performance.now() + oneWayMs, lastDue);
      lastDue = due;
      setTimeout(() => {
        if (!to.destroyed) to.write(chunk);
      }, due - performance.now());
    });
    from.on("end", () => {
      setTimeout(() => to.end(), Math.max(0, lastDue - performance.now()));
    });
  }

  const server = createServer((client) => {
    connections += 1;
    client.setNoDelay(true);
    const upstream = createConnection({ host: "127.0.0.1", port: targetPort });
    upstream.setNoDelay(true);
    sockets.add(client);
    sockets.add(upstream);
    const cut = () => {
      client.destroy();
      upstream.destroy();
    };
    for (const socket of [client, upstream]) {
      socket.on("error", cut);
      socket.on("close", () => {
        sockets.delete(socket);
        // A side that went away takes the other with it once its data is out.
        setTimeout(cut, oneWayMs + 1);
      });
    }
    forward(client, upstream, cut);
    forward(upstream, client, cut);
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const { port } = server.address();
  return {
    port,
    /** Connections accepted and connections cut on purpose so far. */
    stats: () => ({ connections, drops }),
    setDropRate(rate) {
      dropRate = rate;
    },
    async stop() {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
