// Client of the shell's opener: hands an address or a file to the desktop's
// default program. The shell refuses what its scope does not allow.
import { invoke } from "./invoke";

/** mailto:, tel:, http: and https: addresses only. */
export function openUrl(url: string): Promise<void> {
  return invoke<null>("plugin:opener|open_url", { url }).then(() => undefined);
}

/** An absolute path under the user's home folder. */
export function openPath(path: string): Promise<void> {
  return invoke<null>("plugin:opener|open_path", { path }).then(() => undefined);
}

/** Opens the folder that holds the file or folder. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke<null>("plugin:opener|reveal_item_in_dir", { path }).then(() => undefined);
}
