// The check a bootstrap answer passes before it may replace the cached
// catalogue: a refresh either stores a whole, consistent catalogue or keeps
// the previous one, and says in plain words what was wrong with the answer.
import type { CatalogBootstrap } from "./records";

type Fields = Record<string, unknown>;
type Kind = "text" | "number" | "flag" | "list" | "object";

const kindNames: Record<Kind, string> = {
  text: "a text",
  number: "a number",
  flag: "0 or 1",
  list: "a list",
  object: "an object",
};

function isKind(value: unknown, kind: Kind): boolean {
  switch (kind) {
    case "text":
      return typeof value === "string";
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "flag":
      return value === 0 || value === 1;
    case "list":
      return Array.isArray(value);
    case "object":
      return typeof value === "object" && value !== null && !Array.isArray(value);
  }
}

function incomplete(what: string): Error {
  return new Error(`The server's catalogue is incomplete: ${what}.`);
}

function invalid(what: string): Error {
  return new Error(`The server's catalogue is invalid: ${what}.`);
}

/** A member the schema needs: present, not null, of its kind. */
function required(record: Fields, field: string, kind: Kind, owner: string): void {
  const value = record[field];
  if (value === undefined || value === null) throw incomplete(`${owner} has no ${field}`);
  if (!isKind(value, kind)) throw invalid(`the ${field} of ${owner} is not ${kindNames[kind]}`);
}

/** A member that may be absent or null, else of its kind. */
function optional(record: Fields, field: string, kind: Kind, owner: string): void {
  const value = record[field];
  if (value !== undefined && value !== null && !isKind(value, kind)) {
    throw invalid(`the ${field} of ${owner} is not ${kindNames[kind]}`);
  }
}

function entriesOf(record: Fields, field: string, owner: string): Fields[] {
  required(record, field, "list", owner);
  return record[field] as Fields[];
}

function asRecord(value: unknown, owner: string): Fields {
  if (value === undefined || value === null) throw incomplete(`${owner} is empty`);
  if (!isKind(value, "object")) throw invalid(`${owner} is not an object`);
  return value as Fields;
}

/** Records `key` in `seen`, failing when it is already there. */
function once(seen: Set<string>, key: string, what: string): void {
  if (seen.has(key)) throw invalid(`${what} ${key} appears twice`);
  seen.add(key);
}

function checkGroups(answer: Fields): void {
  const names = new Set<string>();
  entriesOf(answer, "item_groups", "the answer").forEach((entry, index) => {
    const owner = `item group ${index + 1}`;
    const group = asRecord(entry, owner);
    required(group, "name", "text", owner);
    optional(group, "item_group_name", "text", owner);
    optional(group, "parent_item_group", "text", owner);
    required(group, "is_group", "flag", owner);
    once(names, group.name as string, "item group");
  });
}

function checkItems(answer: Fields): void {
  const codes = new Set<string>();
  entriesOf(answer, "items", "the answer").forEach((entry, index) => {
    const item = asRecord(entry, `item ${index + 1}`);
    required(item, "item_code", "text", `item ${index + 1}`);
    once(codes, item.item_code as string, "item code");
    const owner = `item ${index + 1} (${item.item_code as string})`;
    required(item, "item_name", "text", owner);
    optional(item, "item_group", "text", owner);
    optional(item, "stock_uom", "text", owner);
    optional(item, "image", "text", owner);
    optional(item, "image_thumbnail", "text", owner);
    required(item, "has_variants", "flag", owner);
    optional(item, "variant_of", "text", owner);
    optional(item, "price", "number", owner);
    required(item, "stock_qty", "number", owner);
    required(item, "max_discount", "number", owner);
    required(item, "is_stock_item", "flag", owner);
    required(item, "allow_fraction", "flag", owner);
    entriesOf(item, "barcodes", owner).forEach((barcodeEntry, barcodeIndex) => {
      const barcodeOwner = `barcode ${barcodeIndex + 1} of ${owner}`;
      const barcode = asRecord(barcodeEntry, barcodeOwner);
      required(barcode, "barcode", "text", barcodeOwner);
      optional(barcode, "barcode_type", "text", barcodeOwner);
      optional(barcode, "uom", "text", barcodeOwner);
      // A barcode given twice is allowed: the later item keeps it.
    });
  });
}

/**
 * The answer as a catalogue to store; throws an Error whose message says what is
 * missing, of the wrong kind or given twice. Item codes and group names are
 * compared as stored (exact text), as the tables' keys are.
 */
export function checkCatalogBootstrap(answer: unknown): CatalogBootstrap {
  const fields = asRecord(answer, "the answer");
  checkGroups(fields);
  checkItems(fields);
  const version = fields.catalog_version;
  if (version !== undefined && version !== null && !isKind(version, "text") && !isKind(version, "number")) {
    throw invalid("the catalog_version of the answer is neither a text nor a number");
  }
  required(fields, "stock_settings", "object", "the answer");
  return fields as unknown as CatalogBootstrap;
}
