// Client of the shell's path service. The application-data folder comes from
// the shell so the page and the shell's own stores agree on it.
import { invoke } from "./invoke";

export type BaseDirectory = "appData";

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory });
}

export function appDataDir(): Promise<string> {
  return resolveDirectory("appData");
}

/** The non-empty parts joined with "/" and normalised. */
export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

/** An absolute path: the parts applied in turn from the working folder. */
export function resolve(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|resolve", { paths });
}

export function normalize(path: string): Promise<string> {
  return invoke<string>("plugin:path|normalize", { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>("plugin:path|basename", ext === undefined ? { path } : { path, ext });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>("plugin:path|dirname", { path });
}

export function extname(path: string): Promise<string> {
  return invoke<string>("plugin:path|extname", { path });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>("plugin:path|is_absolute", { path });
}
