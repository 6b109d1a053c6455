import "@testing-library/jest-dom/vitest";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { shellBinaryBuilt, startStdioShell, type StdioShell } from "@/shell/testing/stdioShell";
import { save as chooseSavePath } from "@/shell/dialog";
import { openPath } from "@/shell/opener";
import { getPrinterSettings, savePrinterSettings, type PrinterSettings } from "./printer";
import { closedPort, startPrinterListener, type PrinterListener } from "./printer-listener.testing";
import { buildPrinterSettings, PrinterSettingsScreen, type PrinterForm } from "./printer-settings-screen";

// The window's dialog and the desktop's file viewer are stood in for; the
// printer commands go to the real shell.
vi.mock("@/shell/dialog", () => ({ save: vi.fn() }));
vi.mock("@/shell/opener", () => ({ openPath: vi.fn() }));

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

  it("shows the shell's refusal of a port out of range", async () => {
    const user = await openScreen();
    await replace(user, "Port", "70000");
    await user.click(button("Save"));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      /^invalid args `settings` for command `save_printer_settings`: invalid value: integer `70000`/,
    );
    await expect(getPrinterSettings()).resolves.toBeNull();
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

    vi.mocked(openPath).mockRejectedValueOnce(`Not allowed to open path ${chosen}`);
    await user.click(button("Print test page"));
    expect(await screen.findByRole("alert")).toHaveTextContent(`Not allowed to open path ${chosen}`);

    vi.mocked(chooseSavePath).mockRejectedValueOnce(new Error("the file dialog needs the till's window"));
    await user.click(button("Browse…"));
    expect(await screen.findByRole("alert")).toHaveTextContent("the file dialog needs the till's window");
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

  it("disables the four action buttons while an action runs, but not Browse", async () => {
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

    opened();
    expect(await screen.findByText("Test page written and opened.")).toBeInTheDocument();
    for (const name of ["Save", "Print test page", "Test cash drawer", "Back to till"]) {
      expect(button(name)).toBeEnabled();
    }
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
