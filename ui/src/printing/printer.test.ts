import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { closedPort, startPrinterListener, type PrinterListener } from "./printer-listener.testing";
import {
  getPrinterSettings,
  openCashDrawer,
  printReceipt,
  savePrinterSettings,
  testPrinter,
  type PrinterSettings,
} from "./printer";
import { buildReceiptNodes, type ReceiptSnapshot } from "./receipt-builder";
import { defaultReceiptConfig, receiptConfigFromServer } from "./receipt-config";

const initialise = Buffer.from([0x1b, 0x40]);
const feedAndCut = Buffer.from([0x0a, 0x0a, 0x0a, 0x1d, 0x56, 0x42, 0x00]);
const drawerPulse = Buffer.from([0x1b, 0x70, 0x00, 0x19, 0xfa]);

const sale: ReceiptSnapshot = {
  outletName: "Corner Shop",
  currency: "PKR",
  cashierName: "Amna",
  soldAt: "2026-03-04 09:05",
  lines: [{ name: "Water", itemCode: "W1", qty: 3, rate: 60, amount: 180, discountPercentage: 0 }],
  subtotal: 180,
  discountPercentage: 0,
  discountApprovedBy: null,
  tax: 0,
  total: 180,
  paymentMethod: "Cash",
  amountPaid: 200,
  change: 20,
  balanceDue: 0,
  invoiceNumber: null,
};

describe.skipIf(!shellBinaryBuilt())("printer commands over the real shell", () => {
  let shell: StdioShell;
  let printer: PrinterListener;
  let settings: PrinterSettings;

  beforeAll(async () => {
    shell = startStdioShell();
    printer = await startPrinterListener();
    settings = {
      connection: { kind: "network", host: "127.0.0.1", port: printer.port },
      width: 48,
      openDrawerOnSale: false,
    };
  });
  afterAll(async () => {
    await shell.stop();
    await printer.close();
  });

  it("has no printer on a fresh till, and a test print with form values saves nothing", async () => {
    await expect(getPrinterSettings()).resolves.toBeNull();
    for (const call of [() => openCashDrawer(), () => printReceipt([]), () => testPrinter()]) {
      await expect(call()).rejects.toBe("No printer has been set up for this till yet.");
    }

    await testPrinter({ ...settings, width: 32, openDrawerOnSale: true });
    const page = await printer.nextJob();
    expect(page.subarray(0, 2)).toEqual(initialise);
    expect(page.includes("Characters per line")).toBe(true);
    expect(page.includes(`${" ".repeat(11)}32\n`)).toBe(true);
    expect(page.subarray(-feedAndCut.length)).toEqual(feedAndCut);

    await expect(getPrinterSettings()).resolves.toBeNull();
    expect(existsSync(join(shell.appDataDir, "printer_settings.json"))).toBe(false);
  });

  it("saves settings and reads them back as sent", async () => {
    await savePrinterSettings(settings);
    await expect(getPrinterSettings()).resolves.toEqual(settings);
  });

  it("prints a built receipt, with the drawer pulse only when asked", async () => {
    await savePrinterSettings(settings);
    await printReceipt(buildReceiptNodes(sale), true);
    const receipt = await printer.nextJob();
    expect(receipt.subarray(0, 2)).toEqual(initialise);
    expect(receipt.includes(`Water x3${" ".repeat(34)}180.00\n`)).toBe(true);
    expect(receipt.includes("Receipt")).toBe(true);
    expect(receipt.subarray(-(feedAndCut.length + drawerPulse.length))).toEqual(
      Buffer.concat([feedAndCut, drawerPulse]),
    );

    await printReceipt(buildReceiptNodes(sale, { reprint: true }));
    const copy = await printer.nextJob();
    expect(copy.includes("*** REPRINT ***")).toBe(true);
    expect(copy.subarray(-feedAndCut.length)).toEqual(feedAndCut);
  });

  it("pulses the drawer alone", async () => {
    await savePrinterSettings(settings);
    await openCashDrawer();
    expect(await printer.nextJob()).toEqual(drawerPulse);
  });

  it("passes the shell's refusals through unchanged", async () => {
    const port = await closedPort();
    await expect(
      testPrinter({ ...settings, connection: { kind: "network", host: "127.0.0.1", port } }),
    ).rejects.toMatch(new RegExp(`^Can't reach printer at 127\\.0\\.0\\.1:${port}: `));
    await expect(
      savePrinterSettings({ ...settings, connection: { kind: "network", host: "h", port: 70000 } }),
    ).rejects.toMatch(/^invalid args `settings` for command `save_printer_settings`: /);
  });

  it("prints with the default shop name when the server sent none", async () => {
    await savePrinterSettings(settings);
    const config = receiptConfigFromServer({ shop_name: null, footer: null });
    await printReceipt(buildReceiptNodes({ ...sale, config }), false);
    const bytes = await printer.nextJob();
    expect(bytes.includes(Buffer.from(defaultReceiptConfig.shopName))).toBe(true);
    expect(bytes.includes(Buffer.from(defaultReceiptConfig.footer))).toBe(true);
  });

  it("appends to a file connection", async () => {
    const path = join(shell.configHome, "receipts.txt");
    await savePrinterSettings({ ...settings, connection: { kind: "file", path } });
    await printReceipt(buildReceiptNodes(sale));
    await printReceipt(buildReceiptNodes(sale));
    const written = readFileSync(path);
    const one = written.subarray(0, written.length / 2);
    expect(Buffer.concat([one, one])).toEqual(written);
    expect(one.subarray(-feedAndCut.length)).toEqual(feedAndCut);
  });
});
