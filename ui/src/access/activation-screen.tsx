// The first screen of a new till: the activation code from the manager app turns into stored device credentials.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { activateDevice, setApiBaseUrl } from "@/api";
import { getVersion } from "@/shell/app";
import {
  Alert,
  AlertDescription,
  AlertTitle,
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Input,
  Label,
} from "@/kit";
import { parseActivationCode, type ActivationCodePayload } from "./activation-code";
import { getDeviceId, openCredentialVault, saveDeviceCredentials, type DeviceCredentials } from "./credentials";
import { activationFailureText } from "./failure-text";

export const INVALID_CODE_TEXT =
  "That doesn't look like a valid activation code — copy it exactly as shown in the manager app, rather than typing it.";

const COPIED_MS = 2_000;

export interface ActivationScreenProps {
  onActivated: () => void;
}

/** Credentials the server issued that could not be stored yet, and for which code. */
interface UnsavedAnswer {
  code: ActivationCodePayload;
  credentials: DeviceCredentials;
}

function sameCode(a: ActivationCodePayload, b: ActivationCodePayload): boolean {
  return a.serverUrl === b.serverUrl && a.activationCode === b.activationCode;
}

async function requestCredentials(code: ActivationCodePayload, tillLabel: string): Promise<DeviceCredentials> {
  const deviceId = await getDeviceId();
  // Open the vault before the server spends the code: a vault that cannot be
  // opened fails here, with the code still unused.
  await openCredentialVault();
  const appVersion = await getVersion().catch(() => null);
  const answer = await activateDevice({
    activationCode: code.activationCode,
    deviceId,
    deviceName: tillLabel.trim(),
    appVersion,
  });
  return {
    deviceRecordName: answer?.device ?? "",
    apiKey: answer?.api_key ?? "",
    apiSecret: answer?.api_secret ?? "",
    posProfile: answer?.pos_profile ?? "",
    serverUrl: code.serverUrl,
  };
}

export function ActivationScreen({ onActivated }: ActivationScreenProps) {
  const [codeText, setCodeText] = useState("");
  const [tillLabel, setTillLabel] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  // The server has already enrolled the till for this answer; saving it again
  // must not ask the server a second time.
  const unsaved = useRef<UnsavedAnswer | null>(null);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    },
    [],
  );

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy || codeText.trim() === "") return;
    const code = parseActivationCode(codeText);
    if (!code) {
      setError(INVALID_CODE_TEXT);
      return;
    }
    setBusy(true);
    setError(null);
    setCopied(false);
    setApiBaseUrl(code.serverUrl);
    try {
      const kept = unsaved.current;
      const credentials =
        kept && sameCode(kept.code, code) ? kept.credentials : await requestCredentials(code, tillLabel);
      unsaved.current = { code, credentials };
      await saveDeviceCredentials(credentials);
      unsaved.current = null;
      onActivated();
    } catch (failure) {
      setError(activationFailureText(failure));
    } finally {
      setBusy(false);
    }
  }

  function copyError() {
    if (error === null) return;
    navigator.clipboard.writeText(error).then(
      () => {
        setCopied(true);
        if (copiedTimer.current) clearTimeout(copiedTimer.current);
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  }

  return (
    <div className="flex min-h-screen items-center justify-center bg-background p-6">
      <Card className="w-full max-w-md">
        <CardHeader>
          <CardTitle>Activate this till</CardTitle>
          <CardDescription>
            Paste the activation code from the manager app — copy it there, don't type it here.
          </CardDescription>
        </CardHeader>
        <CardContent>
          <form className="flex flex-col gap-4" onSubmit={submit}>
            <div className="flex flex-col gap-2">
              <Label htmlFor="activation-code">Activation code</Label>
              <Input
                id="activation-code"
                autoFocus
                placeholder="Paste here"
                autoCapitalize="off"
                autoCorrect="off"
                spellCheck={false}
                autoComplete="off"
                value={codeText}
                disabled={busy}
                onChange={(event) => setCodeText(event.target.value)}
              />
            </div>
            <div className="flex flex-col gap-2">
              <Label htmlFor="till-label">Till label (optional)</Label>
              <Input
                id="till-label"
                placeholder="e.g. Till 1"
                value={tillLabel}
                disabled={busy}
                onChange={(event) => setTillLabel(event.target.value)}
              />
            </div>
            {error !== null && (
              <Alert variant="destructive">
                <AlertTitle>Activation failed</AlertTitle>
                <AlertDescription className="flex flex-col items-start gap-2">
                  <pre
                    data-testid="activation-error"
                    className="max-h-24 w-full overflow-auto rounded-md bg-muted p-2 font-mono text-xs break-all whitespace-pre-wrap"
                  >
                    {error}
                  </pre>
                  <Button type="button" variant="outline" size="sm" onClick={copyError}>
                    {copied ? "Copied!" : "Copy error"}
                  </Button>
                </AlertDescription>
              </Alert>
            )}
            <Button type="submit" disabled={busy || codeText.trim() === ""}>
              {busy ? "Activating..." : "Activate"}
            </Button>
          </form>
        </CardContent>
      </Card>
    </div>
  );
}
