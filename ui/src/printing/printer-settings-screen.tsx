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
} from "@/kit";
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

/** The settings record the form stands for. Out-of-range ports are left for the shell to refuse. */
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

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

const connectionChoices: { kind: ConnectionKind; label: string }[] = [
  { kind: "network", label: "Network / Wi-Fi" },
  { kind: "device", label: "USB / direct" },
  { kind: "file", label: "Save to file (testing)" },
];

const pathHints: Record<ConnectionKind, string> = {
  network: "",
  device: "Usually /dev/usb/lp0 on Linux, or the shared printer path on Windows.",
  file: "Writes the receipt to a file instead of printing — useful for checking layout.",
};

const widthChoices: { width: 48 | 32; label: string }[] = [
  { width: 48, label: "80mm (standard)" },
  { width: 32, label: "58mm (narrow)" },
];

// The success box: green border, tint and text, lighter in the dark theme.
const noticeText = "text-green-800 dark:text-green-300";
const noticeLook =
  "border-green-600/40 bg-green-50 text-green-800 dark:border-green-500/40 dark:bg-green-950/40 dark:text-green-300";

export interface PrinterSettingsScreenProps {
  onClose: () => void;
}

export function PrinterSettingsScreen({ onClose }: PrinterSettingsScreenProps) {
  const [form, setForm] = useState<PrinterForm>(initialForm);
  const [notice, setNotice] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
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

  async function runPrinterAction(action: () => Promise<string>) {
    setBusy(true);
    setError(null);
    setNotice(null);
    try {
      setNotice(await action());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  }

  const save = () =>
    runPrinterAction(async () => {
      await savePrinterSettings(buildPrinterSettings(form));
      return "Printer settings saved.";
    });

  const printTestPage = () =>
    runPrinterAction(async () => {
      const settings = buildPrinterSettings(form);
      await testPrinter(settings);
      if (settings.connection.kind !== "file") return "Test page sent. Check the printer.";
      await openPath(settings.connection.path);
      return "Test page written and opened.";
    });

  const testDrawer = () =>
    runPrinterAction(async () => {
      // The drawer command uses the saved settings, so the form is saved first.
      await savePrinterSettings(buildPrinterSettings(form));
      await openCashDrawer();
      return "Drawer signal sent.";
    });

  const hostId = `${ids}-host`;
  const portId = `${ids}-port`;
  const pathId = `${ids}-path`;
  const drawerId = `${ids}-drawer`;

  return (
    <div className="flex min-h-full items-center justify-center">
      <Card className="m-4 w-full max-w-lg">
        <CardHeader>
          <CardTitle>Receipt printer</CardTitle>
          <CardDescription>
            Set up the thermal printer for this till. Settings stay on this machine.
          </CardDescription>
        </CardHeader>
        <CardContent className="flex flex-col gap-4">
          <div className="flex flex-col gap-2">
            <Label>How is it connected?</Label>
            <div className="flex flex-wrap gap-2">
              {connectionChoices.map((choice) => (
                <Button
                  key={choice.kind}
                  type="button"
                  size="sm"
                  variant={form.kind === choice.kind ? "default" : "outline"}
                  aria-pressed={form.kind === choice.kind}
                  onClick={() => update({ kind: choice.kind })}
                >
                  {choice.label}
                </Button>
              ))}
            </div>
          </div>

          {form.kind === "network" ? (
            <div className="flex gap-2">
              <div className="flex flex-1 flex-col gap-2">
                <Label htmlFor={hostId}>Printer IP address</Label>
                <Input
                  id={hostId}
                  value={form.host}
                  onChange={(event) => update({ host: event.target.value })}
                />
              </div>
              <div className="flex w-24 flex-col gap-2">
                <Label htmlFor={portId}>Port</Label>
                <Input
                  id={portId}
                  value={form.port}
                  onChange={(event) => update({ port: event.target.value })}
                />
              </div>
            </div>
          ) : (
            <div className="flex flex-col gap-2">
              <Label htmlFor={pathId}>{form.kind === "device" ? "Device path" : "File path"}</Label>
              <div className="flex gap-2">
                <Input
                  id={pathId}
                  value={form.path}
                  onChange={(event) => update({ path: event.target.value })}
                />
                {form.kind === "file" && (
                  <Button type="button" variant="outline" onClick={() => void chooseTestFile()}>
                    Browse…
                  </Button>
                )}
              </div>
              <p className="text-xs text-muted-foreground">{pathHints[form.kind]}</p>
            </div>
          )}

          <div className="flex flex-col gap-2">
            <Label>Paper width</Label>
            <div className="flex gap-2">
              {widthChoices.map((choice) => (
                <Button
                  key={choice.width}
                  type="button"
                  size="sm"
                  variant={form.width === choice.width ? "default" : "outline"}
                  aria-pressed={form.width === choice.width}
                  onClick={() => update({ width: choice.width })}
                >
                  {choice.label}
                </Button>
              ))}
            </div>
          </div>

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
            <Button type="button" disabled={busy} onClick={() => void save()}>
              Save
            </Button>
            <Button
              type="button"
              variant="outline"
              disabled={busy}
              onClick={() => void printTestPage()}
            >
              Print test page
            </Button>
            <Button
              type="button"
              variant="outline"
              disabled={busy}
              onClick={() => void testDrawer()}
            >
              Test cash drawer
            </Button>
            <Button type="button" variant="ghost" disabled={busy} onClick={onClose}>
              Back to till
            </Button>
          </div>
        </CardContent>
      </Card>
    </div>
  );
}
