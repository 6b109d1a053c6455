// The search lane: one search at a time, the latest waiting one sent next,
// older answers dropped, and a hold that keeps waiting searches unsent.
import { describe, expect, it } from "vitest";
import { searchLane } from "./search-lane";

/** A search whose answers the test gives by hand, in any order. */
function manualSearch() {
  const sent: { ask: string; answer: (value: string) => void; fail: (error: unknown) => void }[] = [];
  const search = (ask: string) =>
    new Promise<string>((answer, fail) => {
      sent.push({ ask, answer, fail });
    });
  return { sent, search };
}

const settled = () => new Promise((done) => setTimeout(done, 0));

describe("searchLane", () => {
  it("sends a search at once when none runs", async () => {
    const { sent, search } = manualSearch();
    const lane = searchLane(search);
    const answer = lane.run("a");
    expect(sent.map((s) => s.ask)).toEqual(["a"]);
    sent[0]!.answer("hits of a");
    await expect(answer).resolves.toBe("hits of a");
  });

  it("sends only the latest of the searches asked for while one runs", async () => {
    const { sent, search } = manualSearch();
    const lane = searchLane(search);
    const first = lane.run("8");
    const middle = ["89", "890", "8900"].map((text) => lane.run(text));
    const last = lane.run("89001");
    expect(sent.map((s) => s.ask)).toEqual(["8"]);
    await expect(Promise.all(middle)).resolves.toEqual([null, null, null]);

    sent[0]!.answer("hits of 8");
    await expect(first).resolves.toBeNull(); // a newer search was asked for
    expect(sent.map((s) => s.ask)).toEqual(["8", "89001"]);
    sent[1]!.answer("hits of 89001");
    await expect(last).resolves.toBe("hits of 89001");
  });

  it("keeps waiting searches unsent while held, and sends the latest on release", async () => {
    const { sent, search } = manualSearch();
    const lane = searchLane(search);
    const release = lane.hold();
    const waiting = lane.run("scanned");
    const latest = lane.run("");
    await settled();
    expect(sent).toHaveLength(0);
    release();
    release(); // a second call changes nothing
    expect(sent.map((s) => s.ask)).toEqual([""]);
    await expect(waiting).resolves.toBeNull();
    sent[0]!.answer("first page");
    await expect(latest).resolves.toBe("first page");
  });

  it("lets the running search finish under a hold and sends the waiting one only on release", async () => {
    const { sent, search } = manualSearch();
    const lane = searchLane(search);
    const running = lane.run("a");
    const release = lane.hold();
    const waiting = lane.run("ab");
    sent[0]!.answer("hits of a");
    await expect(running).resolves.toBeNull();
    await settled();
    expect(sent).toHaveLength(1);
    release();
    expect(sent.map((s) => s.ask)).toEqual(["a", "ab"]);
    sent[1]!.answer("hits of ab");
    await expect(waiting).resolves.toBe("hits of ab");
  });

  it("passes a failure to its own caller and goes on with the next search", async () => {
    const { sent, search } = manualSearch();
    const lane = searchLane(search);
    const failing = lane.run("a");
    const next = lane.run("b");
    sent[0]!.fail("database is locked");
    await expect(failing).rejects.toBe("database is locked");
    expect(sent.map((s) => s.ask)).toEqual(["a", "b"]);
    sent[1]!.answer("hits of b");
    await expect(next).resolves.toBe("hits of b");
  });
});

describe("searchLane.drop", () => {
  it.each([
    { case: "one running", waiting: false },
    { case: "one running and one waiting", waiting: true },
  ])("answers null to every search asked before it, and sends none of them: $case", async ({ waiting }) => {
    const { sent, search } = manualSearch();
    const lane = searchLane(search);
    const running = lane.run("8");
    const queued = waiting ? lane.run("89") : null;
    lane.drop();
    sent[0]!.answer("hits of 8");
    await expect(running).resolves.toBeNull();
    if (queued) await expect(queued).resolves.toBeNull();
    await settled();
    expect(sent.map((s) => s.ask)).toEqual(["8"]);
  });

  it("leaves the lane free for the next search, which answers as usual", async () => {
    const { sent, search } = manualSearch();
    const lane = searchLane(search);
    const dropped = lane.run("8");
    lane.drop();
    const next = lane.run("rice");
    sent[0]!.answer("hits of 8");
    await expect(dropped).resolves.toBeNull();
    expect(sent.map((s) => s.ask)).toEqual(["8", "rice"]);
    sent[1]!.answer("hits of rice");
    await expect(next).resolves.toBe("hits of rice");
  });
});
