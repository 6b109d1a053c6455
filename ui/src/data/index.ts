// LocalStore: the page's data access over catalog.db.
import * as catalog from "./catalog";
import { getDb } from "./db";
import * as queue from "./queue";
import * as shifts from "./shifts";

export * from "./records";
export * from "./catalog";
export * from "./queue";
export * from "./shifts";
export { CATALOG_DB, getDb, runTogether } from "./db";
export { isLocalSaveError, localSave, LocalSaveError, storageFailureText } from "./storage-failure";

export const LocalStore = { getDb, ...catalog, ...queue, ...shifts };
