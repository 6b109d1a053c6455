// Client of the shell's application facts.
import { invoke } from "./invoke";

/** The running program's version, e.g. "0.1.18". */
export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export function getName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}

/** "com.quorvanta.pos": also the name of the application-data folder. */
export function getIdentifier(): Promise<string> {
  return invoke<string>("plugin:app|identifier");
}
