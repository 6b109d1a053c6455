// Client of the shell's process control.
import { invoke } from "./invoke";

export function exit(code = 0): Promise<void> {
  return invoke<null>("plugin:process|exit", { code }).then(() => undefined);
}

/** Starts the (possibly just updated) program again and ends this one. */
export function relaunch(): Promise<void> {
  return invoke<null>("plugin:process|restart").then(() => undefined);
}
