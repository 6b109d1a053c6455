// Memory of one large fetch answer: how far the peak resident size (VmHWM)
// of the till and of its web process rises while the page fetches a body at
// the answer limit, each kind of byte at the most the limit lets through
// (letters 1:1, bytes that are not UTF-8 as U+FFFD 3:1, control bytes as
// six-character escapes 6:1), and past it. The baseline is the limit itself
// (64 MB, kFetchAnswerLimit in src/services/http/http_client.hpp).
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { Section } from "./stats.mjs";
import { processTree, commandOf, startTill } from "./till.mjs";

const LIMIT = 64 * 1024 * 1024;
const KINDS = [
  { name: "letters", byte: 0x61, each: 1 },
  { name: "bytes not UTF-8", byte: 0xff, each: 3 },
  { name: "control bytes", byte: 0x01, each: 6 },
];

function peakOf(pid) {
  const found = /^VmHWM:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return found ? Number(found[1]) * 1024 : 0;
}

/** The rise of each process's peak while the page fetches `url`, and what the page got. */
async function fetchOnce(url) {
  const till = await startTill();
  try {
    const tree = processTree(till.tillPid);
    const web = tree.find((pid) => commandOf(pid).startsWith("WebKitWebProces"));
    const before = { shell: peakOf(till.tillPid), page: peakOf(web) };
    const outcome = await till.driver.executeAsyncScript(
      `const done = arguments[1];
       window.__qpos.invoke("plugin:http|fetch", { url: arguments[0] })
         .then((answer) => done("body of " + answer.body.length), (error) => done(String(error)));`,
      url,
    );
    return { shell: peakOf(till.tillPid) - before.shell, page: peakOf(web) - before.page, outcome };
  } finally {
    await till.stop();
  }
}

export async function answerMemory() {
  const section = new Section("page: memory of one fetch answer at the limit", { unit: "bytes" });
  const bodies = new Map();
  for (const kind of KINDS) {
    const most = Math.floor(LIMIT / kind.each);
    bodies.set(`/${kind.name}/most`, Buffer.alloc(most, kind.byte));
    bodies.set(`/${kind.name}/more`, Buffer.alloc(most + 1024 * 1024, kind.byte));
  }
  const server = createServer((request, response) => response.end(bodies.get(decodeURI(request.url)) ?? ""));
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const base = `http://127.0.0.1:${server.address().port}`;
  try {
    section.add("the answer limit", [LIMIT]);
    for (const kind of KINDS) {
      for (const [which, label] of [
        ["most", "at the limit"],
        ["more", "1 MB past it"],
      ]) {
        const { shell, page, outcome } = await fetchOnce(`${base}/${encodeURI(kind.name)}/${which}`);
        section.add(`shell: ${kind.name}, ${label}`, [shell], { baseline: "the answer limit" });
        section.add(`page: ${kind.name}, ${label}`, [page], { baseline: "the answer limit" });
        section.note(`${kind.name}, ${label}: ${outcome.slice(0, 120)}`);
      }
    }
  } finally {
    server.close();
  }
  return section;
}
