// Test tooling: a shell whose application-data folder is a small disk of its
// own (a tmpfs in a private mount namespace), so a test can fill it for real.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startStdioShell, type StdioShell } from "./stdio-shell";

// The folder is mounted over inside the namespace; "$0" is the folder, the rest the shell's command line.
const MOUNT_THEN_RUN = 'mount -t tmpfs -o size="$SMALL_DISK_SIZE" tmpfs "$0" && exec "$@"';

/** Whether this machine lets an unprivileged user mount a tmpfs in a namespace of its own. */
export function smallDisksAvailable(): boolean {
  const probe = spawnSync("unshare", ["-rm", "sh", "-c", MOUNT_THEN_RUN, tmpdir(), "true"], {
    env: { ...process.env, SMALL_DISK_SIZE: "64k" },
    stdio: "ignore",
  });
  return probe.status === 0;
}

/** Starts a shell whose application-data folder lives on a disk of `size` (for example "2m"). */
export function startShellOnSmallDisk(size: string): StdioShell {
  const configHome = mkdtempSync(join(tmpdir(), "qpos-small-disk-"));
  const shell = startStdioShell({
    configHome,
    env: { SMALL_DISK_SIZE: size },
    launcher: ["unshare", "-rm", "sh", "-c", MOUNT_THEN_RUN, configHome],
  });
  return {
    ...shell,
    async stop() {
      await shell.stop();
      rmSync(configHome, { recursive: true, force: true });
    },
  };
}
