// The till's server credentials, kept in the shell's encrypted vault. The
// vault is opened with the device id as password, so only this till's shell
// (with its pepper) opens the file it wrote.
import { invoke } from "@/shell/invoke";
import { appDataDir, join } from "@/shell/path";
import { createClient, getStoreRecord, initializeVault, loadClient, saveStoreRecord, saveVault } from "@/shell/vault";

export interface DeviceCredentials {
  deviceRecordName: string;
  apiKey: string;
  apiSecret: string;
  posProfile: string;
  serverUrl: string;
}

/** The record keys, in the order they are written and read. */
export const credentialKeys = [
  "deviceRecordName",
  "apiKey",
  "apiSecret",
  "posProfile",
  "serverUrl",
] as const satisfies ReadonlyArray<keyof DeviceCredentials>;

export const VAULT_FILE_NAME = "device-vault.vault";
export const CREDENTIALS_CLIENT = "device-credentials";

/** The open vault, named by its file's path. */
export interface VaultHandle {
  readonly path: string;
  /** Writes every record of the vault to its file. */
  save(): Promise<void>;
}

/** The record store of one client of the vault. */
export interface RecordStore {
  readonly client: string;
  /** The record's bytes, or null when there is none. */
  get(key: string): Promise<Uint8Array | null>;
  /** Overwrites a record of the same key; records never expire. */
  insert(key: string, value: Uint8Array): Promise<void>;
}

export interface CredentialVault {
  vault: VaultHandle;
  store: RecordStore;
}

/** This till's device id; created by the shell on first use. */
export function getDeviceId(): Promise<string> {
  return invoke<string>("get_or_create_device_id");
}

let cached: CredentialVault | null = null;

/**
 * Opens the vault and its "device-credentials" client, once for the life of
 * the page. A failure caches nothing, so the next call starts again.
 */
export async function openCredentialVault(): Promise<CredentialVault> {
  if (cached) return cached;
  // The device id command also creates the application-data folder the
  // vault file lives in; the file's path is only a name, found meanwhile.
  const [deviceId, path] = await Promise.all([
    getDeviceId(),
    appDataDir().then((folder) => join(folder, VAULT_FILE_NAME)),
  ]);
  await initializeVault(path, deviceId);
  try {
    await loadClient(path, CREDENTIALS_CLIENT);
  } catch {
    await createClient(path, CREDENTIALS_CLIENT);
  }
  cached = {
    vault: { path, save: () => saveVault(path) },
    store: {
      client: CREDENTIALS_CLIENT,
      get: (key) => getStoreRecord(path, CREDENTIALS_CLIENT, key),
      insert: (key, value) => saveStoreRecord(path, CREDENTIALS_CLIENT, key, value),
    },
  };
  return cached;
}

/** Drops the cached handles, as a restart of the page would. */
export function forgetCredentialVault(): void {
  cached = null;
}

/** Stores the five records, then writes the file once. */
export async function saveDeviceCredentials(credentials: DeviceCredentials): Promise<void> {
  const { vault, store } = await openCredentialVault();
  const encoder = new TextEncoder();
  for (const key of credentialKeys) {
    await store.insert(key, encoder.encode(credentials[key]));
  }
  await vault.save();
}

/** The stored credentials, or null when any of the five records is missing. */
export async function loadDeviceCredentials(): Promise<DeviceCredentials | null> {
  const { store } = await openCredentialVault();
  // Asked for all at once: the shell answers them in turn without waiting
  // for the page between them.
  const values = await Promise.all(credentialKeys.map((key) => store.get(key)));
  const decoder = new TextDecoder();
  const loaded: Partial<DeviceCredentials> = {};
  for (const [index, key] of credentialKeys.entries()) {
    const value = values[index];
    if (value === null) return null;
    loaded[key] = decoder.decode(value);
  }
  return loaded as DeviceCredentials;
}
