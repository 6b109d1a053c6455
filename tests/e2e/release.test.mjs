// The release build, as shops get it: no WebDriver automation, no developer
// tools, no test hooks in its page. `make test` builds it and names it in
// QPOS_RELEASE_BINARY; without that name these checks are skipped.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { describe, it } from "node:test";
import { startTill } from "./harness.mjs";

const releaseBinary = process.env.QPOS_RELEASE_BINARY;
const releaseDir = releaseBinary ? dirname(releaseBinary) : "";

describe("the release build", { skip: !releaseBinary && "QPOS_RELEASE_BINARY is not set" }, () => {
  it("refuses a WebDriver session even when started with --automation", async () => {
    await assert.rejects(startTill({ binary: releaseBinary }), /SessionNotCreated|capabilities/);
  });

  it("is compiled without developer tools", () => {
    const commands = JSON.parse(readFileSync(join(releaseDir, "compile_commands.json"), "utf8"));
    const startUp = commands.find(
      (entry) => entry.file.endsWith("/src/app/run.cpp") && entry.command.includes("qpos_app.dir/"),
    );
    assert.ok(startUp, "the release program's start-up is in the compile commands");
    // Start-up enables the window's developer tools only when neither is defined.
    assert.match(startUp.command, /-DQPOS_RELEASE\b/);
    assert.match(startUp.command, /-DNDEBUG\b/);
  });

  it("serves a page without the development hooks", () => {
    const assets = readdirSync(join(releaseDir, "dist", "assets"));
    assert.ok(
      assets.some((name) => name.endsWith(".js")),
      "the page was built",
    );
    assert.deepEqual(
      assets.filter((name) => name.includes("dev-hooks")),
      [],
    );
  });
});
