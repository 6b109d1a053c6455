// The business-server test double: the till's sixteen server methods at
// POST /api/method/{name} on 127.0.0.1, with state kept in memory, every
// request recorded, and per-method misbehaviour on demand (refuse, fail,
// delay, drop, hold until released, answer twice). Test tooling only.
//
// In-process: const server = await startFakeServer({ port: 0 });
// Over HTTPS: startFakeServer({ tls: { key, cert } }) (see tls.mjs).
// Standalone: node tests/fake-server/server.mjs --port 8765 [--items N]
// (--items adds N generated items to the seeded catalogue)
//   prints "fake-server listening on http://127.0.0.1:8765" and serves the
//   same controls over HTTP, JSON bodies:
//     POST /__control/refuse {method, message, status?, times?}
//     POST /__control/fail   {method, status?, times?}  an HTML page (500)
//     POST /__control/delay  {method, ms, times?}
//     POST /__control/drop   {method, times?}     connection closed unanswered
//     POST /__control/hold   {method, times?}     unanswered until released
//     POST /__control/release {method?}           answers what is held, holds no more
//     POST /__control/twice  {method, times?}     each answer sent twice on its connection
//     POST /__control/clear  {method?}
//     POST /__control/reset
//     GET  /__control/requests   every recorded request, oldest first
//     GET  /__control/state      sales, shifts, expenses, returns, backups...
// A method is named short ("sales.complete_sale"), in full, or "*" for all.
// Requests carry "Authorization: token {api_key}:{api_secret}" of a known
// till (seed or activated), except device.activate. A repeated
// client_transaction_id stores nothing and answers the first answer again.
import { createServer, STATUS_CODES } from "node:http";
import { createServer as createTlsServer } from "node:https";
import { pathToFileURL } from "node:url";
import { createSeed, SEED_DEVICE } from "./seed.mjs";
import { errorBody, IDEMPOTENT_METHODS, METHOD_NAMES, Refusal, routeFor, shortMethodName } from "./routes.mjs";

export { SEED_DEVICE, METHOD_NAMES };

/** An HTML error page as a web server or proxy in front of the business server sends it. */
function failurePage(status) {
  const title = `${status} ${STATUS_CODES[status] ?? "Error"}`;
  return (
    `<!DOCTYPE html><html><head><title>${title}</title></head>` +
    `<body><h1>${title}</h1><p>The server encountered an error.</p></body></html>`
  );
}

/** An activation code as the manager app shows it: Base64 of {"u": server, "c": code}. */
export function activationCodeFor(serverUrl, code = "ACT-TEST-0001") {
  return Buffer.from(JSON.stringify({ u: serverUrl, c: code }), "latin1").toString("base64");
}

/** The Authorization value the seed till's requests carry. */
export function seedAuthHeader() {
  return `token ${SEED_DEVICE.api_key}:${SEED_DEVICE.api_secret}`;
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

/** The parsed JSON, or undefined when the text is not JSON. */
function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function sendJson(response, status, body) {
  response.writeHead(status, { "Content-Type": "application/json" });
  response.end(JSON.stringify(body));
}

/**
 * Sends a JSON answer, then a copy of it on the same connection, as a faulty
 * server or proxy does: the copy waits for whatever request comes next.
 */
function sendJsonTwice(request, response, status, body) {
  const text = JSON.stringify(body);
  sendJson(response, status, body);
  request.socket.write(
    `HTTP/1.1 ${status} ${STATUS_CODES[status] ?? "Unknown"}\r\n` +
      `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(text)}\r\n` +
      `Connection: keep-alive\r\n\r\n${text}`,
  );
}

function authorised(state, header) {
  const match = /^token ([^:]+):(.+)$/.exec(header ?? "");
  if (!match) return false;
  const device = state.devices[match[1]];
  return device !== undefined && device.api_secret === match[2];
}

/**
 * `createState` makes the seed state (the test seed with `extraItems` when
 * absent), `state` is the state to start from (a fresh seed when absent), and
 * `onChange(state)` runs after every method request that was answered and may
 * have changed the state, e.g. to keep it in a file. `file(path, state)`
 * answers {contentType, body} for a GET of a server path such as an item's
 * picture, or null for none. With `tls` ({key, cert}) it serves HTTPS.
 */
export async function startFakeServer({
  port = 0,
  extraItems = 0,
  tls = null,
  createState = () => createSeed({ extraItems }),
  state: startState,
  onChange = () => {},
  file = () => null,
} = {}) {
  let state = startState ?? createState();
  let recorded = [];
  let answered = new Map(); // "{method}|{client_transaction_id}" -> first answer
  const behaviours = new Map(); // short method name or "*" -> {kind, ...}
  const timers = new Set();
  const heldRequests = new Set(); // {hold: the behaviour's name, resume}

  function behaviourFor(method) {
    const name = behaviours.has(method) ? method : "*";
    const behaviour = behaviours.get(name);
    if (!behaviour) return null;
    if (behaviour.times !== undefined && --behaviour.times <= 0) behaviours.delete(name);
    return { ...behaviour, name };
  }

  function untilReleased(hold) {
    return new Promise((resume) => heldRequests.add({ hold, resume }));
  }

  /** Lets the requests held by one hold (every hold when none is named) go on. */
  function releaseHeld(hold) {
    for (const entry of [...heldRequests]) {
      if (hold !== undefined && entry.hold !== hold) continue;
      heldRequests.delete(entry);
      entry.resume();
    }
  }

  function pause(ms) {
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        timers.delete(timer);
        resolve();
      }, ms);
      timers.add(timer);
    });
  }

  async function handleMethod(request, response, method, text) {
    const entry = {
      seq: recorded.length + 1,
      method,
      path: request.url,
      authorization: request.headers.authorization ?? null,
      contentType: request.headers["content-type"] ?? null,
      body: parseJson(text),
      rawBody: text,
      status: null,
      outcome: null,
      at: new Date().toISOString(),
    };
    recorded.push(entry);
    const behaviour = behaviourFor(method);
    const finish = (outcome, status, body) => {
      entry.outcome = outcome;
      entry.status = status;
      if (status === null) return;
      if (behaviour?.kind === "twice") sendJsonTwice(request, response, status, body);
      else sendJson(response, status, body);
    };

    if (behaviour?.kind === "delay") await pause(behaviour.ms);
    if (behaviour?.kind === "hold") await untilReleased(behaviour.name);
    if (behaviour?.kind === "drop") {
      finish("dropped", null);
      request.socket.destroy();
      return;
    }
    if (behaviour?.kind === "fail") {
      entry.outcome = "failed";
      entry.status = behaviour.status;
      response.writeHead(behaviour.status, { "Content-Type": "text/html; charset=utf-8" });
      response.end(failurePage(behaviour.status));
      return;
    }
    if (behaviour?.kind === "refuse") {
      finish("refused", behaviour.status, errorBody(behaviour.message));
      return;
    }

    const route = routeFor(method);
    if (!route) {
      finish("unknown", 404, errorBody(`Method ${method} not found`, "DoesNotExistError"));
      return;
    }
    if (method !== "device.activate" && !authorised(state, request.headers.authorization)) {
      finish("unauthorised", 401, errorBody("Invalid API key or secret", "AuthenticationError"));
      return;
    }
    if (entry.body === undefined) {
      finish("refused", 400, errorBody("Request body is not JSON"));
      return;
    }
    const body = entry.body !== null && typeof entry.body === "object" ? entry.body : {};
    const key =
      IDEMPOTENT_METHODS.has(method) && typeof body.client_transaction_id === "string"
        ? `${method}|${body.client_transaction_id}`
        : null;
    if (key && answered.has(key)) {
      finish("repeat", 200, { message: structuredClone(answered.get(key)) });
      return;
    }
    try {
      const message = route(state, structuredClone(body));
      if (key) answered.set(key, structuredClone(message));
      finish("ok", 200, { message });
      onChange(state);
    } catch (error) {
      if (!(error instanceof Refusal)) throw error;
      finish("refused", error.status, errorBody(error.message));
    }
  }

  const controls = {
    /** Answers `status` with the message in the server's error format. */
    refuse(method, message, { status = 417, times } = {}) {
      behaviours.set(shortMethodName(method), { kind: "refuse", message, status, times });
    },
    /** Answers `status` with an HTML page (no server message). */
    fail(method, { status = 500, times } = {}) {
      behaviours.set(shortMethodName(method), { kind: "fail", status, times });
    },
    /** Waits `ms` before answering normally. */
    delay(method, ms, { times } = {}) {
      behaviours.set(shortMethodName(method), { kind: "delay", ms, times });
    },
    /** Closes the connection without an answer. */
    drop(method, { times } = {}) {
      behaviours.set(shortMethodName(method), { kind: "drop", times });
    },
    /** Keeps requests unanswered until `release`, then answers them normally. */
    hold(method, { times } = {}) {
      behaviours.set(shortMethodName(method), { kind: "hold", times });
    },
    /** Answers the requests a hold keeps (every hold's when none is named) and ends the hold. */
    release(method) {
      const hold = method === undefined ? undefined : shortMethodName(method);
      for (const [name, behaviour] of behaviours) {
        if (behaviour.kind === "hold" && (hold === undefined || name === hold)) behaviours.delete(name);
      }
      releaseHeld(hold);
    },
    /** Answers normally, then sends the same answer again on the connection. */
    twice(method, { times } = {}) {
      behaviours.set(shortMethodName(method), { kind: "twice", times });
    },
    /** Back to normal answers for one method, or for all when none is named. */
    clear(method) {
      if (method === undefined) behaviours.clear();
      else behaviours.delete(shortMethodName(method));
    },
    /** Seed state again, no misbehaviour, no recorded requests. */
    reset() {
      state = createState();
      recorded = [];
      answered = new Map();
      behaviours.clear();
      releaseHeld();
      onChange(state);
    },
    /** Every method request so far, oldest first (copies). */
    requests(method) {
      const all = structuredClone(recorded);
      return method === undefined ? all : all.filter((entry) => entry.method === shortMethodName(method));
    },
  };

  async function handleControl(request, response, action, text) {
    let args = {};
    try {
      args = text ? JSON.parse(text) : {};
    } catch {
      sendJson(response, 400, { error: "control body is not JSON" });
      return;
    }
    const { method, ...options } = args;
    switch (action) {
      case "refuse":
        controls.refuse(method, args.message, options);
        break;
      case "fail":
        controls.fail(method, options);
        break;
      case "delay":
        controls.delay(method, args.ms, options);
        break;
      case "drop":
        controls.drop(method, options);
        break;
      case "hold":
        controls.hold(method, options);
        break;
      case "release":
        controls.release(method);
        break;
      case "twice":
        controls.twice(method, options);
        break;
      case "clear":
        controls.clear(method);
        break;
      case "reset":
        controls.reset();
        break;
      case "requests":
        sendJson(response, 200, controls.requests(method));
        return;
      case "state":
        sendJson(response, 200, state);
        return;
      default:
        sendJson(response, 404, { error: `unknown control ${action}` });
        return;
    }
    sendJson(response, 200, { ok: true });
  }

  const handler = (request, response) => {
    const path = new URL(request.url ?? "/", "http://localhost").pathname;
    const served = request.method === "GET" ? file(path, state) : null;
    readBody(request)
      .then(async (text) => {
        if (path.startsWith("/__control/")) {
          await handleControl(request, response, path.slice("/__control/".length), text);
        } else if (served) {
          response.writeHead(200, { "Content-Type": served.contentType });
          response.end(served.body);
        } else if (request.method === "POST" && path.startsWith("/api/method/")) {
          await handleMethod(request, response, shortMethodName(path.slice("/api/method/".length)), text);
        } else {
          sendJson(response, 404, errorBody(`Not found: ${request.method} ${path}`, "DoesNotExistError"));
        }
      })
      .catch((error) => {
        if (!response.headersSent) sendJson(response, 500, errorBody(String(error)));
      });
  };
  const server = tls ? createTlsServer({ key: tls.key, cert: tls.cert }, handler) : createServer(handler);

  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  const actualPort = server.address().port;

  return {
    url: `${tls ? "https" : "http"}://127.0.0.1:${actualPort}`,
    port: actualPort,
    /** The live state (sales, shifts, expenses, returns, backups...); tests may change it. */
    get state() {
      return state;
    },
    ...controls,
    async stop() {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      releaseHeld();
      server.closeAllConnections();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}

async function main(argv) {
  const option = (name) => {
    const at = argv.indexOf(name);
    return at >= 0 ? Number(argv[at + 1]) : 0;
  };
  const port = option("--port");
  const extraItems = option("--items");
  if (!Number.isInteger(port) || port < 0 || port > 65535 || !Number.isInteger(extraItems) || extraItems < 0) {
    console.error("usage: node server.mjs [--port N] [--items N]");
    process.exit(2);
  }
  const server = await startFakeServer({ port, extraItems });
  console.log(`fake-server listening on ${server.url}`);
  const stop = () => server.stop().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  await main(process.argv.slice(2));
}
