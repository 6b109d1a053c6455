// Sets up this till's receipt printer: connection, paper width and the
// drawer-on-sale option; saves through the shell, test-prints the form as it
// stands and pulses the drawer.
import { useEffect, useId, useState } from "react";
import {
  Alert,
  AlertDescription,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Input,
  Label,
  useEscapeKey,
} from "@/kit";
import { failureText } from "@/api";
import { save as chooseSavePath } from "@/shell/dialog";
import { openPath } from "@/shell/opener";
import {
  getPrinterSettings,
  openCashDrawer,
  savePrinterSettings,
  testPrinter,
  type ConnectionKind,
  type PrinterSettings,
} from "./printer";

export interface PrinterForm {
  kind: ConnectionKind;
  host: string;
  port: string;
  path: string;
  width: 48 | 32;
  openDrawerOnSale: boolean;
}

const initialForm: PrinterForm = {
  kind: "network",
  host: "192.168.1.100",
  port: "9100",
  path: "/dev/usb/lp0",
  width: 48,
  openDrawerOnSale: true,
};

const defaultPort = 9100;

// A host name or an IPv4/IPv6 address: no blanks, no scheme, no path.
const HOST_PATTERN = /^[A-Za-z0-9._:-]+$/;
const PORT_PATTERN = /^\d+$/;
// "/..." here, "C:\..." or "\\server\..." on Windows. A relative file path
// would be written wherever the till happened to start, out of the cashier's sight.
const ABSOLUTE_PATH_PATTERN = /^(\/|[A-Za-z]:[\\/]|\\\\)/;

/**
 * What is wrong with the form, in the cashier's words, or null when the
 * settings it stands for can be saved and used. An empty port means the
 * usual 9100.
 */
export function printerFormProblem(form: PrinterForm): string | null {
  if (form.kind === "network") {
    const host = form.host.trim();
    if (host === "") return "Enter the printer's IP address, for example 192.168.1.100.";
    if (!HOST_PATTERN.test(host)) {
      return "The printer's IP address can hold only letters, digits, dots, hyphens and colons, for example 192.168.1.100.";
    }
    const port = form.port.trim();
    if (port !== "" && !(PORT_PATTERN.test(port) && Number(port) >= 1 && Number(port) <= 65535)) {
      return "The port must be a whole number from 1 to 65535. Most receipt printers use 9100.";
    }
    return null;
  }
  const path = form.path.trim();
  if (form.kind === "device") {
    return path === "" ? "Enter the printer's device path, for example /dev/usb/lp0." : null;
  }
  if (!ABSOLUTE_PATH_PATTERN.test(path)) {
    return "Enter the whole path of the file to write, for example /home/you/receipt-test.txt, or choose one with Browse….";
  }
  return null;
}

/** The settings record the form stands for; `printerFormProblem` says whether it may be used. */
export function buildPrinterSettings(form: PrinterForm): PrinterSettings {
  const connection: PrinterSettings["connection"] =
    form.kind === "network"
      ? { kind: "network", host: form.host.trim(), port: Number(form.port) || defaultPort }
      : { kind: form.kind, path: form.path.trim() };
  return { connection, width: form.width, openDrawerOnSale: form.openDrawerOnSale };
}

function formFromSettings(saved: PrinterSettings): PrinterForm {
  const form: PrinterForm = {
    ...initialForm,
    kind: saved.connection.kind,
    width: saved.width === 32 ? 32 : 48,
    openDrawerOnSale: saved.openDrawerOnSale,
  };
  if (saved.connection.kind === "network") {
    form.host = saved.connection.host;
    form.port = String(saved.connection.port);
  } else {
    form.path = saved.connection.path;
  }
  return form;
}

const connectionChoices: { value: ConnectionKind; label: string }[] = [
  { value: "network", label: "Network / Wi-Fi" },
  { value: "device", label: "USB / direct" },
  { value: "file", label: "Save to file (testing)" },
];

const pathHints: Record<ConnectionKind, string> = {
  network: "",
  device: "Usually /dev/usb/lp0 on Linux, or the shared printer path on Windows.",
  file: "Writes the receipt to a file instead of printing — useful for checking layout.",
};

const widthChoices: { value: 48 | 32; label: string }[] = [
  { value: 48, label: "80mm (standard)" },
  { value: 32, label: "58mm (narrow)" },
];

// The success box: green border, tint and text, lighter in the dark theme.
const noticeText = "text-green-800 dark:text-green-300";
const noticeLook =
  "border-green-600/40 bg-green-50 text-green-800 dark:border-green-500/40 dark:bg-green-950/40 dark:text-green-300";

/** A row of buttons of which one is chosen, under its label. */
function ChoiceRow<Value extends string | number>({
  label,
  choices,
  chosen,
  onChoose,
}: {
  label: string;
  choices: { value: Value; label: string }[];
  chosen: Value;
  onChoose: (value: Value) => void;
}) {
  return (
    <div className="flex flex-col gap-2">
      <Label>{label}</Label>
      <div className="flex flex-wrap gap-2">
        {choices.map((choice) => (
          <Button
            key={choice.value}
            type="button"
            size="sm"
            variant={chosen === choice.value ? "default" : "outline"}
            aria-pressed={chosen === choice.value}
            onClick={() => onChoose(choice.value)}
          >
            {choice.label}
          </Button>
        ))}
      </div>
    </div>
  );
}

/** Where the printer is: its address and port on the network, else its device or file path. */
function ConnectionFields({
  form,
  update,
  onBrowse,
}: {
  form: PrinterForm;
  update: (change: Partial<PrinterForm>) => void;
  onBrowse: () => void;
}) {
  const ids = useId();
  return form.kind === "network" ? (
    <div className="flex gap-2">
      <div className="flex flex-1 flex-col gap-2">
        <Label htmlFor={`${ids}-host`}>Printer IP address</Label>
        <Input id={`${ids}-host`} value={form.host} onChange={(event) => update({ host: event.target.value })} />
      </div>
      <div className="flex w-24 flex-col gap-2">
        <Label htmlFor={`${ids}-port`}>Port</Label>
        <Input id={`${ids}-port`} value={form.port} onChange={(event) => update({ port: event.target.value })} />
      </div>
    </div>
  ) : (
    <div className="flex flex-col gap-2">
      <Label htmlFor={`${ids}-path`}>{form.kind === "device" ? "Device path" : "File path"}</Label>
      <div className="flex gap-2">
        <Input id={`${ids}-path`} value={form.path} onChange={(event) => update({ path: event.target.value })} />
        {form.kind === "file" && (
          <Button type="button" variant="outline" onClick={onBrowse}>
            Browse…
          </Button>
        )}
      </div>
      <p className="text-xs text-muted-foreground">{pathHints[form.kind]}</p>
    </div>
  );
}

export interface PrinterSettingsScreenProps {
  onClose: () => void;
}

export function PrinterSettingsScreen({ onClose }: PrinterSettingsScreenProps) {
  const [form, setForm] = useState<PrinterForm>(initialForm);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEscapeKey(onClose, !busy);
  const ids = useId();

  useEffect(() => {
    let current = true;
    // A missing or unreadable settings file leaves the form's own defaults.
    getPrinterSettings().then(
      (saved) => {
        if (current && saved) setForm(formFromSettings(saved));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);

  const update = (change: Partial<PrinterForm>) => setForm((old) => ({ ...old, ...change }));

  async function chooseTestFile() {
    setError(null);
    const typed = form.path.trim();
    try {
      const chosen = await chooseSavePath({
        title: "Choose where to save test receipts",
        defaultPath: typed.endsWith(".txt") ? typed : "receipt-test.txt",
        filters: [{ name: "Text", extensions: ["txt"] }],
      });
      if (chosen !== null) update({ path: chosen });
    } catch (failure) {
      setError(failureText(failure));
    }
  }

  async function runPrinterAction(action: (settings: PrinterSettings) => Promise<string>) {
    setError(null);
    setNotice(null);
    const problem = printerFormProblem(form);
    if (problem !== null) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      setNotice(await action(buildPrinterSettings(form)));
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  }

  const save = () =>
    runPrinterAction(async (settings) => {
      await savePrinterSettings(settings);
      return "Printer settings saved.";
    });

  const printTestPage = () =>
    runPrinterAction(async (settings) => {
      await testPrinter(settings);
      if (settings.connection.kind !== "file") return "Test page sent. Check the printer.";
      const { path } = settings.connection;
      // The page is written: that is the test. Showing it in the desktop's
      // viewer is a convenience the opener may refuse (a file outside the
      // home folder) or the desktop may lack, and that is no failure.
      try {
        await openPath(path);
        return "Test page written and opened.";
      } catch {
        return `Test page written to ${path}.`;
      }
    });

  const testDrawer = () =>
    runPrinterAction(async (settings) => {
      // The drawer command uses the saved settings, so the form is saved first.
      await savePrinterSettings(settings);
      await openCashDrawer();
      return "Drawer signal sent.";
    });

  const drawerId = `${ids}-drawer`;

  return (
    <div className="flex min-h-full items-center justify-center">
      <Card className="m-4 w-full max-w-lg">
        <CardHeader>
          <CardTitle>Receipt printer</CardTitle>
          <CardDescription>Set up the thermal printer for this till. Settings stay on this machine.</CardDescription>
        </CardHeader>
        <CardContent>
          {/* A form, so Enter in the address, port or path saves, as "Save" does. */}
          <form
            noValidate
            className="flex flex-col gap-4"
            onSubmit={(event) => {
              event.preventDefault();
              if (!busy) void save();
            }}
          >
            <ChoiceRow
              label="How is it connected?"
              choices={connectionChoices}
              chosen={form.kind}
              onChoose={(kind) => update({ kind })}
            />

            <ConnectionFields form={form} update={update} onBrowse={() => void chooseTestFile()} />

            <ChoiceRow
              label="Paper width"
              choices={widthChoices}
              chosen={form.width}
              onChoose={(width) => update({ width })}
            />

            <div className="flex items-center gap-2">
              <input
                id={drawerId}
                type="checkbox"
                className="size-4 accent-primary"
                checked={form.openDrawerOnSale}
                onChange={(event) => update({ openDrawerOnSale: event.target.checked })}
              />
              <Label htmlFor={drawerId}>Open the cash drawer automatically after each sale</Label>
            </div>

            {notice !== null && (
              <Alert className={noticeLook}>
                <AlertDescription className={noticeText}>{notice}</AlertDescription>
              </Alert>
            )}
            {error !== null && (
              <Alert variant="destructive">
                <AlertDescription>{error}</AlertDescription>
              </Alert>
            )}

            <div className="flex flex-wrap gap-2">
              <Button type="submit" disabled={busy}>
                Save
              </Button>
              <Button type="button" variant="outline" disabled={busy} onClick={() => void printTestPage()}>
                Print test page
              </Button>
              <Button type="button" variant="outline" disabled={busy} onClick={() => void testDrawer()}>
                Test cash drawer
              </Button>
              <Button type="button" variant="ghost" disabled={busy} onClick={onClose}>
                Back to till
              </Button>
            </div>
          </form>
        </CardContent>
      </Card>
    </div>
  );
}
