// Bridge round trip of a trivial own command from the page, one at a time
// and 100 in flight, against a bare echo over the same WebKit message
// channel (the "qpos_echo" handler of --bench-echo: the message straight
// back, no parsing, no dispatcher). Timed inside the page with
// performance.now(); WebDriver only starts the runs and collects the samples.
import { Section, formatMs, summarise } from "./stats.mjs";
import { startTill } from "./till.mjs";

const SAMPLES = 51;
const SEQUENTIAL = 200; // calls a sample, one after the other
const IN_FLIGHT = 100; // calls posted before the first reply
// The page's clock ticks in whole milliseconds, so a sample of calls in
// flight is this many rounds of 100, one round after the other.
const ROUNDS = 10;

// Runs in the page. Samples alternate between the two channels so that
// drift in the machine's load falls on both alike.
const inPage = `
const [samples, sequential, inFlight, rounds, done] = arguments;
const message = JSON.stringify({ cmd: "get_printer_settings", args: {} });
const echo = window.webkit.messageHandlers.qpos_echo;
const channels = {
  echo: () => echo.postMessage(message),
  own: () => window.__qpos.invoke("get_printer_settings", {}),
};
async function oneAtATime(call) {
  const start = performance.now();
  for (let i = 0; i < sequential; i += 1) await call();
  return (performance.now() - start) / sequential;
}
async function allInFlight(call) {
  const start = performance.now();
  for (let round = 0; round < rounds; round += 1) {
    const calls = [];
    for (let i = 0; i < inFlight; i += 1) calls.push(call());
    await Promise.all(calls);
  }
  return (performance.now() - start) / (inFlight * rounds);
}
(async () => {
  const result = { echoOne: [], ownOne: [], echoFlight: [], ownFlight: [] };
  const check = await window.__qpos.invoke("get_printer_settings", {});
  if (check !== null) throw new Error("the till has printer settings");
  for (let i = 0; i < 5; i += 1) {
    await oneAtATime(channels.echo); await oneAtATime(channels.own);
    await allInFlight(channels.echo); await allInFlight(channels.own);
  }
  for (let i = 0; i < samples; i += 1) {
    result.echoOne.push(await oneAtATime(channels.echo));
    result.ownOne.push(await oneAtATime(channels.own));
    result.echoFlight.push(await allInFlight(channels.echo));
    result.ownFlight.push(await allInFlight(channels.own));
  }
  return result;
})().then(done, (error) => done({ error: String(error) }));
`;

export async function bridgeRoundTrip() {
  const section = new Section("page: bridge round trip");
  const till = await startTill({ args: ["--bench-echo"] });
  try {
    const { driver } = till;
    await driver.manage().setTimeouts({ script: 600_000 });
    await driver.wait(async () => driver.executeScript("return Boolean(window.__qpos);"), 60_000);
    const r = await driver.executeAsyncScript(inPage, SAMPLES, SEQUENTIAL, IN_FLIGHT, ROUNDS);
    if (r.error) throw new Error(r.error);
    section.add("echo, one at a time", r.echoOne, { runs: SEQUENTIAL });
    section.add("get_printer_settings, one at a time", r.ownOne, {
      baseline: "echo, one at a time",
      runs: SEQUENTIAL,
    });
    section.add("echo, 100 in flight (per call)", r.echoFlight, { runs: IN_FLIGHT * ROUNDS });
    section.add("get_printer_settings, 100 in flight (per call)", r.ownFlight, {
      baseline: "echo, 100 in flight (per call)",
      runs: IN_FLIGHT * ROUNDS,
    });
    const extra = (own, echo) => summarise(own).median - summarise(echo).median;
    section.note(
      `Measured here: the own command costs ${formatMs(extra(r.ownOne, r.echoOne))} a call more than the echo one at a time, and ${formatMs(extra(r.ownFlight, r.echoFlight))} a call more with 100 in flight, where the shell's UI thread is the bottleneck and every microsecond of its work a call shows in full: the page's invoke() (JSON text out, the reply envelope parsed), the message's JSON read, the dispatcher, the command's own work and the reply envelope built, all on the UI thread; the echo answers the same text with itself.`,
    );
    section.note(
      "The own command is get_printer_settings on a till without printer settings: after its first call its work is one read of the file watch's event queue (nothing has touched the settings file or its folder, so what the first call found still holds), the least disk work of the ten own commands; get_or_create_device_id reads and parses device_identity.json on every call. It goes through the page's invoke() (JSON text out, reply envelope parsed), the message handler and the dispatcher (own commands pass no grant test), on the UI thread.",
    );
    section.note(
      "The echo is a second script message handler registered only with --bench-echo in development builds; it answers the same message text with itself. A sample one at a time is 200 calls, each awaited before the next; a sample in flight is 10 rounds of 100 calls posted at once (the page's clock has 1 ms steps). The window runs under WebKitWebDriver (--automation), in a fresh app-data folder.",
    );
    return section;
  } finally {
    await till.stop();
  }
}
