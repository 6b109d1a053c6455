// A day's backlog over a real link: 1,000 queued sales drained by the real
// till through its own HTTP client to the business-server test double over
// HTTPS, behind a loopback proxy that adds 40 ms to every round trip, against
// 1,000 round trips of the same link: the same bodies posted one at a time
// from Node over one kept TLS connection through the same proxy.
import { Agent, request } from "node:https";
import { startLinkProxy } from "../../tests/fake-server/proxy.mjs";
import { startFakeServer } from "../../tests/fake-server/server.mjs";
import { makeTestCertificate } from "../../tests/fake-server/tls.mjs";
import { directBodies, drainClonedSales, SALES } from "./drain.mjs";
import { Section, formatMs } from "./stats.mjs";

const ONE_WAY_MS = 20;
// The proof under cuts: fewer sales, since each cut ends a pass and the next
// one starts at the till's 10-second sync check.
const CUT_SALES = 200;
const CUT_RATE = 0.005;

/** POSTs `bodies` one at a time over one kept connection; answers each round trip. */
async function postsOverOneConnection(url, path, authorization, bodies, ca) {
  const agent = new Agent({ keepAlive: true, maxSockets: 1, ca });
  const samples = [];
  let connections = 0;
  try {
    for (const body of bodies) {
      const started = performance.now();
      const status = await new Promise((resolve, reject) => {
        const outgoing = request(
          `${url}${path}`,
          {
            method: "POST",
            agent,
            headers: {
              "Content-Type": "application/json",
              Authorization: authorization,
              "Content-Length": Buffer.byteLength(body),
            },
          },
          (response) => {
            response.resume();
            response.on("end", () => resolve(response.statusCode));
            response.on("error", reject);
          },
        );
        outgoing.on("socket", (socket) => {
          if (!socket.__counted) {
            socket.__counted = true;
            connections += 1;
          }
        });
        outgoing.on("error", reject);
        outgoing.end(body);
      });
      samples.push(performance.now() - started);
      if (status < 200 || status > 299) throw new Error(`a direct sale answered ${status}`);
    }
  } finally {
    agent.destroy();
  }
  return { samples, connections };
}

export async function backlogOverALink() {
  const section = new Section(
    "page: a day's backlog over a real link, 1,000 queued sales over HTTPS with 40 ms round trips",
  );
  const certificate = makeTestCertificate();
  const server = await startFakeServer({ tls: certificate });
  const proxy = await startLinkProxy({ targetPort: server.port, oneWayMs: ONE_WAY_MS });
  const link = `https://127.0.0.1:${proxy.port}`;
  try {
    const before = proxy.stats().connections;
    const run = await drainClonedSales({ server, serverUrl: link, env: { QPOS_TEST_CA_FILE: certificate.caFile } });
    const tillConnections = proxy.stats().connections - before;
    const drainTotal = run.done - run.ready;

    const baselineStart = performance.now();
    const direct = await postsOverOneConnection(
      link,
      run.template.path,
      run.template.authorization,
      directBodies(run),
      certificate.cert,
    );
    const directTotal = performance.now() - baselineStart;

    // The same drain while the proxy cuts connections at random: every sale
    // must still be booked exactly once.
    const cutsBefore = proxy.stats().drops;
    const cut = await drainClonedSales({
      server,
      serverUrl: link,
      env: { QPOS_TEST_CA_FILE: certificate.caFile },
      sales: CUT_SALES,
      whileDraining: { start: () => proxy.setDropRate(CUT_RATE), stop: () => proxy.setDropRate(0) },
    });
    const cuts = proxy.stats().drops - cutsBefore;

    section.add("1,000 round trips: the same POSTs from Node over one kept TLS connection (total)", [directTotal]);
    section.add("till outbox drain of 1,000 sales (total, from ready to the last held)", [drainTotal], {
      baseline: "1,000 round trips: the same POSTs from Node over one kept TLS connection (total)",
    });
    section.add("one round trip from Node (per sale)", direct.samples);
    section.add("till outbox drain (per sale)", run.perSale, { baseline: "one round trip from Node (per sale)" });
    section.note(
      `Till: ${SALES} sales held ${formatMs(drainTotal)} after the till was ready, ${(SALES / (drainTotal / 1000)).toFixed(1)} sales/s; ` +
        `${run.sent} complete_sale requests reached the server, ${run.missing} cloned ids missing, ${run.bookedTwice} booked twice. ` +
        `The till opened ${tillConnections} connections through the proxy over both of its runs (activation and the queued sale, then the drain).`,
    );
    section.note(
      `Baseline: ${SALES} POSTs in ${formatMs(directTotal)} over ${direct.connections} connection(s); the link alone adds ${SALES} × ${2 * ONE_WAY_MS} ms = ${formatMs(SALES * 2 * ONE_WAY_MS)}.`,
    );
    section.note(
      `Under cuts: ${CUT_SALES} more queued sales drained while the proxy cut a connection at ${CUT_RATE * 100}% of the chunks crossing it (${cuts} cuts): ` +
        `${cut.sent} complete_sale requests reached the server for ${CUT_SALES} sales (re-sends with the same client transaction id), ${cut.missing} missing, ` +
        `**${cut.bookedTwice} booked twice**, in ${formatMs(cut.done - cut.ready)} (each cut ends a pass; the next starts at the 10-second sync check).`,
    );
    section.note(
      `The test double serves HTTPS with a certificate made by openssl for this run; the till, started with --automation, trusts it through QPOS_TEST_CA_FILE. The proxy (in this Node process, with the test double and the harness) holds each chunk ${ONE_WAY_MS} ms in each direction. The sale is queued and cloned as in the loopback drain figure; the per-sale till samples come from polling the server's stored sales every millisecond.`,
    );
    return section;
  } finally {
    await proxy.stop();
    await server.stop();
    certificate.remove();
  }
}
