// Page-side wrappers of the shell's printer commands, with the JSON forms the
// shell reads and answers. Each wrapper passes the shell's error text through
// unchanged (a string rejection, as invoke() gives it).
import { invoke } from "@/shell/invoke";

/** One layout instruction of a receipt; the shell wraps and pads it to the paper. */
export type Node =
  | { type: "text"; text: string; align?: string; bold?: boolean; large?: boolean }
  | { type: "columns"; left: string; right: string; bold?: boolean }
  | { type: "rule" }
  | { type: "feed"; lines?: number };

/** How the printer is reached. */
export type Connection =
  { kind: "network"; host: string; port: number } | { kind: "device"; path: string } | { kind: "file"; path: string };

export type ConnectionKind = Connection["kind"];

export interface PrinterSettings {
  connection: Connection;
  /** Characters per printed line. */
  width: number;
  /** Pulse the cash drawer after every receipt, copies included. */
  openDrawerOnSale: boolean;
}

/** The saved settings, or null when this till has no printer set up yet. */
export function getPrinterSettings(): Promise<PrinterSettings | null> {
  return invoke<PrinterSettings | null>("get_printer_settings");
}

export async function savePrinterSettings(settings: PrinterSettings): Promise<void> {
  await invoke("save_printer_settings", { settings });
}

/** Prints with the saved settings; the drawer opens when asked or when the settings say so. */
export async function printReceipt(nodes: Node[], openDrawer = false): Promise<void> {
  await invoke("print_receipt", { nodes, openDrawer });
}

/** Prints the test page with the given settings (not saved), else with the saved ones. */
export async function testPrinter(settings?: PrinterSettings | null): Promise<void> {
  await invoke("test_printer", { settings: settings ?? null });
}

export async function openCashDrawer(): Promise<void> {
  await invoke("open_cash_drawer");
}
