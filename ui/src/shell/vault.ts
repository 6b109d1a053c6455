// Client of the shell's credential vault: encrypted record stores in one
// file per vault, named by the file's absolute path. Records change in
// memory and reach the file at `saveVault`.
import { invoke } from "./invoke";

export function initializeVault(path: string, password: string): Promise<void> {
  return invoke<null>("plugin:vault|initialize", { path, password }).then(() => undefined);
}

/** Fails when the vault holds no client of that name. */
export function loadClient(path: string, client: string): Promise<void> {
  return invoke<null>("plugin:vault|load_client", { path, client }).then(() => undefined);
}

/** Fails when the client already exists. */
export function createClient(path: string, client: string): Promise<void> {
  return invoke<null>("plugin:vault|create_client", { path, client }).then(() => undefined);
}

/** The record's bytes, or null when the client holds no such record. */
export async function getStoreRecord(path: string, client: string, key: string): Promise<Uint8Array | null> {
  const bytes = await invoke<number[] | null>("plugin:vault|get_store_record", {
    path,
    client,
    key,
  });
  return bytes === null ? null : Uint8Array.from(bytes);
}

/** Overwrites a record of the same key. */
export function saveStoreRecord(path: string, client: string, key: string, value: Uint8Array): Promise<void> {
  return invoke<null>("plugin:vault|save_store_record", {
    path,
    client,
    key,
    value: Array.from(value),
  }).then(() => undefined);
}

/** Writes the vault's records to its file. */
export function saveVault(path: string): Promise<void> {
  return invoke<null>("plugin:vault|save", { path }).then(() => undefined);
}
