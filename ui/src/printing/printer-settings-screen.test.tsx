import "@testing-library/jest-dom/vitest";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { save as chooseSavePath } from "@/shell/dialog";
import { openPath } from "@/shell/opener";
import { getPrinterSettings, savePrinterSettings, type PrinterSettings } from "./printer";
import { closedPort, startPrinterListener, type PrinterListener } from "./printer-listener.testing";
import {
  buildPrinterSettings,
  PrinterSettingsScreen,
  printerFormProblem,
  type PrinterForm,
} from "./printer-settings-screen";

// The window's dialog and the desktop's file viewer are stood in for; the
// printer commands go to the real shell.
vi.mock("@/shell/dialog", () => ({ save: vi.fn() }));
vi.mock("@/shell/opener", () => ({ openPath: vi.fn() }));

// The screen waits on the shell for every read and save: on a busy machine a
// step takes longer than the library's one second.
describe("buildPrinterSettings", () => {
  const form: PrinterForm = {
    kind: "network",
    host: "  192.168.1.7 ",
    port: "9100",
    path: " /dev/usb/lp1 ",
    width: 32,
    openDrawerOnSale: false,
  };

  it.each([
    ["", 9100],
    ["abc", 9100],
    ["0", 9100],
    [" 9200 ", 9200],
    ["70000", 70000],
    ["91.5", 91.5],
  ])("port text %j is sent as %s", (port, expected) => {
    expect(buildPrinterSettings({ ...form, port })).toEqual({
      connection: { kind: "network", host: "192.168.1.7", port: expected },
      width: 32,
      openDrawerOnSale: false,
    });
  });

  it.each(["device", "file"] as const)("a %s connection sends the trimmed path", (kind) => {
    expect(buildPrinterSettings({ ...form, kind }).connection).toEqual({ kind, path: "/dev/usb/lp1" });
  });
});

const HOST_TEXT = "Enter the printer's IP address, for example 192.168.1.100.";
const HOST_FORM_TEXT =
  "The printer's IP address can hold only letters, digits, dots, hyphens and colons, for example 192.168.1.100.";
const PORT_TEXT = "The port must be a whole number from 1 to 65535. Most receipt printers use 9100.";
const DEVICE_TEXT = "Enter the printer's device path, for example /dev/usb/lp0.";
const FILE_TEXT =
  "Enter the whole path of the file to write, for example /home/you/receipt-test.txt, or choose one with Browse….";

describe("printerFormProblem", () => {
  const form: PrinterForm = {
    kind: "network",
    host: "192.168.1.7",
    port: "9100",
    path: "/dev/usb/lp0",
    width: 48,
    openDrawerOnSale: true,
  };

  it.each<[string, Partial<PrinterForm>, string | null]>([
    ["the usual network printer", {}, null],
    ["a host name", { host: " printer-1.shop.local " }, null],
    ["an IPv6 address", { host: "fe80::1" }, null],
    ["an empty port (the usual 9100)", { port: " " }, null],
    ["the lowest and highest port", { port: "1" }, null],
    ["the highest port", { port: " 65535 " }, null],
    ["no host", { host: "  " }, HOST_TEXT],
    ["an address with a scheme", { host: "http://192.168.1.7" }, HOST_FORM_TEXT],
    ["an address with a blank inside", { host: "192.168.1. 7" }, HOST_FORM_TEXT],
    ["an address with its port", { host: "192.168.1.7:9100/" }, HOST_FORM_TEXT],
    ["port 0", { port: "0" }, PORT_TEXT],
    ["port 65536", { port: "65536" }, PORT_TEXT],
    ["port 99999", { port: "99999" }, PORT_TEXT],
    ["a port with a fraction", { port: "91.5" }, PORT_TEXT],
    ["a negative port", { port: "-9100" }, PORT_TEXT],
    ["a port in letters", { port: "abc" }, PORT_TEXT],
    ["a port in exponent form", { port: "9e3" }, PORT_TEXT],
    ["a device path", { kind: "device", path: " /dev/usb/lp1 " }, null],
    ["a shared printer on Windows", { kind: "device", path: "\\\\shop-pc\\receipts" }, null],
    ["no device path", { kind: "device", path: " " }, DEVICE_TEXT],
    ["a whole file path", { kind: "file", path: "/home/cashier/receipt-test.txt" }, null],
    ["a Windows file path", { kind: "file", path: "C:\\Users\\till\\receipt.txt" }, null],
    ["a file name alone", { kind: "file", path: "receipt-test.txt" }, FILE_TEXT],
    ["a relative file path", { kind: "file", path: "./out/receipt.txt" }, FILE_TEXT],
    ["no file path", { kind: "file", path: "" }, FILE_TEXT],
    // The fields of the other kind do not count.
    ["a device with a bad port left in the form", { kind: "device", port: "99999" }, null],
  ])("%s", (_case, change, problem) => {
    expect(printerFormProblem({ ...form, ...change })).toBe(problem);
  });
});

describe.skipIf(!shellBinaryBuilt())("PrinterSettingsScreen", () => {
  let shell: StdioShell;
  let printer: PrinterListener;
  const onClose = vi.fn();

  beforeAll(async () => {
    shell = startStdioShell();
    printer = await startPrinterListener();
  });
  afterAll(async () => {
    await shell.stop();
    await printer.close();
  });
  beforeEach(() => {
    rmSync(join(shell.appDataDir, "printer_settings.json"), { force: true });
    vi.mocked(chooseSavePath).mockReset();
    vi.mocked(openPath).mockReset().mockResolvedValue(undefined);
    onClose.mockReset();
  });
  afterEach(cleanup);

  const button = (name: string) => screen.getByRole("button", { name });
  const field = (label: string) => screen.getByLabelText(label);

  // Saved settings arrive after the first drawing: `loaded` waits for them to
  // show. Without saved settings the answer (null) changes nothing.
  async function openScreen(loaded?: () => void) {
    const user = userEvent.setup();
    render(<PrinterSettingsScreen onClose={onClose} />);
    if (loaded) await waitFor(loaded);
    return user;
  }

  async function replace(user: ReturnType<typeof userEvent.setup>, label: string, text: string) {
    await user.clear(field(label));
    if (text) await user.type(field(label), text);
  }

  it("starts from its own defaults on a till without settings and saves the form", async () => {
    const user = await openScreen();
    expect(button("Network / Wi-Fi")).toHaveAttribute("data-variant", "default");
    expect(button("USB / direct")).toHaveAttribute("data-variant", "outline");
    expect(field("Printer IP address")).toHaveValue("192.168.1.100");
    expect(field("Port")).toHaveValue("9100");
    expect(button("80mm (standard)")).toHaveAttribute("data-variant", "default");
    expect(field("Open the cash drawer automatically after each sale")).toBeChecked();
    expect(screen.queryByRole("alert")).toBeNull();

    await replace(user, "Printer IP address", "  127.0.0.1 ");
    await replace(user, "Port", "");
    await user.click(button("58mm (narrow)"));
    await user.click(field("Open the cash drawer automatically after each sale"));
    await user.click(button("Save"));

    expect(await screen.findByText("Printer settings saved.")).toBeInTheDocument();
    await expect(getPrinterSettings()).resolves.toEqual({
      connection: { kind: "network", host: "127.0.0.1", port: 9100 },
      width: 32,
      openDrawerOnSale: false,
    });
  });

  it("saves on Enter in the file path, as the one main button does", async () => {
    const user = await openScreen();
    await user.click(button("Save to file (testing)"));
    const path = join(shell.configHome, "receipts.txt");
    await replace(user, "File path", `${path}{Enter}`);
    expect(await screen.findByText("Printer settings saved.")).toBeInTheDocument();
    expect((await getPrinterSettings())?.connection).toEqual({ kind: "file", path });
  });

  it("fills the form from saved settings", async () => {
    const path = join(shell.configHome, "saved.txt");
    await savePrinterSettings({ connection: { kind: "file", path }, width: 40, openDrawerOnSale: false });
    const user = await openScreen(() => expect(field("File path")).toHaveValue(path));
    expect(button("80mm (standard)")).toHaveAttribute("data-variant", "default");
    expect(field("Open the cash drawer automatically after each sale")).not.toBeChecked();

    await user.click(button("Network / Wi-Fi"));
    expect(field("Printer IP address")).toHaveValue("192.168.1.100");
    expect(field("Port")).toHaveValue("9100");
    await user.click(button("Save"));
    await screen.findByText("Printer settings saved.");
    expect((await getPrinterSettings())?.width).toBe(48);
  });

  it("says what is wrong with the form in the cashier's words, and neither saves nor prints", async () => {
    const user = await openScreen();
    await replace(user, "Port", "99999");
    for (const action of ["Save", "Print test page", "Test cash drawer"]) {
      await user.click(button(action));
      expect(await screen.findByRole("alert")).toHaveTextContent(PORT_TEXT);
    }
    expect(screen.queryByText(/invalid args/)).toBeNull();
    await expect(getPrinterSettings()).resolves.toBeNull();

    await replace(user, "Port", "9100");
    await replace(user, "Printer IP address", "");
    await user.click(button("Save"));
    expect(await screen.findByRole("alert")).toHaveTextContent(HOST_TEXT);

    await user.click(button("Save to file (testing)"));
    await replace(user, "File path", "receipt-test.txt");
    await user.click(button("Print test page"));
    expect(await screen.findByRole("alert")).toHaveTextContent(FILE_TEXT);
    expect(openPath).not.toHaveBeenCalled();
    await expect(getPrinterSettings()).resolves.toBeNull();

    // Put right, the form saves and the message goes.
    const path = join(shell.configHome, "receipt-test.txt");
    await replace(user, "File path", path);
    await user.click(button("Save"));
    expect(await screen.findByRole("alert")).toHaveTextContent("Printer settings saved.");
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect((await getPrinterSettings())?.connection).toEqual({ kind: "file", path });
  });

  it("test-prints the form as it stands without saving it, and shows a failure's text", async () => {
    const saved: PrinterSettings = {
      connection: { kind: "device", path: "/dev/null" },
      width: 48,
      openDrawerOnSale: true,
    };
    await savePrinterSettings(saved);
    const user = await openScreen(() => expect(field("Device path")).toHaveValue("/dev/null"));
    await user.click(button("Network / Wi-Fi"));
    await replace(user, "Printer IP address", "127.0.0.1");
    await replace(user, "Port", String(printer.port));
    await user.click(button("Print test page"));
    expect(await screen.findByText("Test page sent. Check the printer.")).toBeInTheDocument();
    expect((await printer.nextJob()).includes("Printer test")).toBe(true);

    const port = await closedPort();
    await replace(user, "Port", String(port));
    await user.click(button("Print test page"));
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(new RegExp(`^Can't reach printer at 127\\.0\\.0\\.1:${port}: `));
    expect(screen.queryByText("Test page sent. Check the printer.")).toBeNull();
    expect(button("Save")).toBeEnabled();
    await expect(getPrinterSettings()).resolves.toEqual(saved);
  });

  it("saves the form before pulsing the drawer, also when the pulse fails", async () => {
    const user = await openScreen();
    await replace(user, "Printer IP address", "127.0.0.1");
    await replace(user, "Port", String(printer.port));
    await user.click(button("Test cash drawer"));
    expect(await screen.findByText("Drawer signal sent.")).toBeInTheDocument();
    expect([...(await printer.nextJob())]).toEqual([0x1b, 0x70, 0x00, 0x19, 0xfa]);

    const port = await closedPort();
    await replace(user, "Port", String(port));
    await user.click(button("Test cash drawer"));
    expect(await screen.findByRole("alert")).toHaveTextContent(/^Can't reach printer at /);
    const saved = await getPrinterSettings();
    expect(saved?.connection).toEqual({ kind: "network", host: "127.0.0.1", port });
  });

  it("browses for a test file and writes the test page there", async () => {
    const user = await openScreen();
    await user.click(button("Save to file (testing)"));
    expect(field("File path")).toHaveValue("/dev/usb/lp0");
    expect(
      screen.getByText("Writes the receipt to a file instead of printing — useful for checking layout."),
    ).toBeInTheDocument();

    const chosen = join(shell.configHome, "receipt-test.txt");
    vi.mocked(chooseSavePath).mockResolvedValueOnce(chosen);
    await user.click(button("Browse…"));
    await waitFor(() => expect(field("File path")).toHaveValue(chosen));
    expect(chooseSavePath).toHaveBeenLastCalledWith({
      title: "Choose where to save test receipts",
      defaultPath: "receipt-test.txt",
      filters: [{ name: "Text", extensions: ["txt"] }],
    });

    // A typed path that already names a text file is proposed as it is.
    vi.mocked(chooseSavePath).mockResolvedValueOnce(null);
    await user.click(button("Browse…"));
    expect(chooseSavePath).toHaveBeenLastCalledWith(expect.objectContaining({ defaultPath: chosen }));
    expect(field("File path")).toHaveValue(chosen);

    await user.click(button("Print test page"));
    expect(await screen.findByText("Test page written and opened.")).toBeInTheDocument();
    expect(openPath).toHaveBeenCalledWith(chosen);
    expect(readFileSync(chosen).includes("Printer test")).toBe(true);
    await expect(getPrinterSettings()).resolves.toBeNull();

    // A file the desktop may not open (outside the home folder, or no viewer)
    // was still written: that reads as success.
    vi.mocked(openPath).mockRejectedValueOnce(`Not allowed to open path ${chosen}`);
    await user.click(button("Print test page"));
    expect(await screen.findByRole("alert")).toHaveTextContent(`Test page written to ${chosen}.`);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(readFileSync(chosen, "latin1").split("Printer test").length - 1).toBe(2);

    vi.mocked(chooseSavePath).mockRejectedValueOnce(new Error("the file dialog needs the till's window"));
    await user.click(button("Browse…"));
    expect(await screen.findByText("the file dialog needs the till's window")).toBeInTheDocument();
  });

  it("keeps its own defaults over an unreadable settings file, and a save replaces it", async () => {
    mkdirSync(shell.appDataDir, { recursive: true });
    writeFileSync(join(shell.appDataDir, "printer_settings.json"), '{"connection":');
    const user = await openScreen();
    // The shell answers in call order: once this refusal is back, the screen has had its own.
    await expect(getPrinterSettings()).rejects.toMatch(/^EOF while parsing a value at line 1 column /);
    expect(field("Printer IP address")).toHaveValue("192.168.1.100");
    expect(field("Port")).toHaveValue("9100");
    expect(screen.queryByRole("alert")).toBeNull();

    await user.click(button("Save"));
    await screen.findByText("Printer settings saved.");
    await expect(getPrinterSettings()).resolves.toEqual({
      connection: { kind: "network", host: "192.168.1.100", port: 9100 },
      width: 48,
      openDrawerOnSale: true,
    });
  });

  it("disables the four action buttons and Escape while an action runs, but not Browse", async () => {
    const user = await openScreen();
    await user.click(button("Save to file (testing)"));
    const path = join(shell.configHome, "busy.txt");
    await replace(user, "File path", path);
    let opened = () => {};
    vi.mocked(openPath).mockReturnValueOnce(new Promise<void>((done) => (opened = done)));

    await user.click(button("Print test page"));
    await waitFor(() => expect(openPath).toHaveBeenCalledWith(path));
    for (const name of ["Save", "Print test page", "Test cash drawer", "Back to till"]) {
      expect(button(name)).toBeDisabled();
    }
    expect(button("Browse…")).toBeEnabled();
    await user.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();

    opened();
    expect(await screen.findByText("Test page written and opened.")).toBeInTheDocument();
    for (const name of ["Save", "Print test page", "Test cash drawer", "Back to till"]) {
      expect(button(name)).toBeEnabled();
    }
    // Escape then goes back to the till, as "Back to till" does.
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("shows the device hint and goes back to the till", async () => {
    const user = await openScreen();
    await user.click(button("USB / direct"));
    expect(field("Device path")).toHaveValue("/dev/usb/lp0");
    expect(
      screen.getByText("Usually /dev/usb/lp0 on Linux, or the shared printer path on Windows."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Browse…" })).toBeNull();
    await user.click(button("Back to till"));
    expect(onClose).toHaveBeenCalledOnce();
  });
});
