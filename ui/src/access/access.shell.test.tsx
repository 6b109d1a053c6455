// Activation, the vault and sign-in over the real shell (vault, device id and
// cashier store) against the business-server test double on loopback.
import "@testing-library/jest-dom/vitest";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { shellBinaryBuilt, shellVersion, startStdioShell, type StdioShell } from "@/shell/testing/stdio-shell";
import { saveStoreRecord, saveVault } from "@/shell/vault";
import {
  activationCodeFor,
  SEED_DEVICE,
  startFakeServer,
  type FakeServer,
} from "../../../tests/fake-server/server.mjs";
import { ActivationScreen } from "./activation-screen";
import { listLocalCashiers, setCashierPin, syncCashierRoster, verifyCashierPin } from "./cashiers";
import { CashierLogin } from "./cashier-login";
import {
  forgetCredentialVault,
  getDeviceId,
  loadDeviceCredentials,
  openCredentialVault,
  saveDeviceCredentials,
  VAULT_FILE_NAME,
  type DeviceCredentials,
} from "./credentials";
import { ManagerApprovalPanel } from "./manager-approval-panel";

describe.skipIf(!shellBinaryBuilt())("till access through the shell", { timeout: 30_000 }, () => {
  let server: FakeServer;
  let configHome: string;
  let shell: StdioShell;

  /** A shell on the same application-data folder, as after a restart of the till. */
  async function restart() {
    await shell.stop();
    forgetCredentialVault();
    shell = startStdioShell({ configHome });
  }

  beforeAll(async () => {
    server = await startFakeServer();
  });
  afterAll(async () => {
    await server.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(() => {
    server.reset();
    forgetCredentialVault();
    configHome = mkdtempSync(join(tmpdir(), "qpos-access-"));
    shell = startStdioShell({ configHome });
  });
  afterEach(async () => {
    cleanup();
    await shell.stop();
    forgetCredentialVault();
    rmSync(configHome, { recursive: true, force: true });
  });

  const vaultFile = () => join(shell.appDataDir, VAULT_FILE_NAME);

  it("activates a fresh till: the vault file appears and the credentials survive a restart", async () => {
    await expect(loadDeviceCredentials()).resolves.toBeNull();
    expect(existsSync(vaultFile())).toBe(false);

    const onActivated = vi.fn();
    render(<ActivationScreen onActivated={onActivated} />);
    const user = userEvent.setup();
    await user.click(screen.getByLabelText("Activation code"));
    await user.paste(`\n${activationCodeFor(server.url + "/")}\n`);
    await user.type(screen.getByLabelText("Till label (optional)"), "Till 1");
    await user.click(screen.getByRole("button", { name: "Activate" }));
    await waitFor(() => expect(onActivated).toHaveBeenCalledTimes(1));

    expect(existsSync(vaultFile())).toBe(true);
    const [activation] = server.state.activations;
    expect(activation).toMatchObject({
      activation_code: "ACT-TEST-0001",
      device_name: "Till 1",
      app_version: shellVersion,
    });

    await restart();
    await expect(loadDeviceCredentials()).resolves.toEqual({
      deviceRecordName: "POS-DEV-0002",
      apiKey: "key-0002",
      apiSecret: "secret-0002",
      posProfile: "Main Street",
      serverUrl: server.url + "/",
    });
    // The same device id opened it: activation sent the id the shell keeps.
    expect(activation?.device_id).toBe(await getDeviceId());
  });

  it("a vault that does not open fails activation before the server sees the code", async () => {
    mkdirSync(shell.appDataDir, { recursive: true });
    writeFileSync(vaultFile(), "not a vault of this till");
    render(<ActivationScreen onActivated={() => {}} />);
    const user = userEvent.setup();
    await user.click(screen.getByLabelText("Activation code"));
    await user.paste(activationCodeFor(server.url));
    await user.click(screen.getByRole("button", { name: "Activate" }));
    const shown = await screen.findByTestId("activation-error");
    expect(shown.textContent).toMatch(
      /^Couldn't reach the server\. Check your network connection and try again\. \[.+\]$/,
    );
    expect(server.requests()).toEqual([]);
    await expect(loadDeviceCredentials()).rejects.toEqual(expect.any(String));
  });

  it("keeps empty texts, and reads nothing when a record is missing", async () => {
    const credentials: DeviceCredentials = {
      deviceRecordName: "",
      apiKey: "k",
      apiSecret: "s",
      posProfile: "Café Ünïcode",
      serverUrl: "http://x//",
    };
    await saveDeviceCredentials(credentials);
    await restart();
    await expect(loadDeviceCredentials()).resolves.toEqual(credentials);

    // A vault holding four of the five records.
    rmSync(vaultFile());
    await restart();
    const { vault } = await openCredentialVault();
    for (const key of ["deviceRecordName", "apiKey", "apiSecret", "posProfile"]) {
      await saveStoreRecord(vault.path, "device-credentials", key, new TextEncoder().encode("v"));
    }
    await saveVault(vault.path);
    await restart();
    await expect(loadDeviceCredentials()).resolves.toBeNull();
  });

  it("adds a cashier with a setup code, sets a PIN, then signs in with it", async () => {
    setApiBaseUrl(server.url);
    const credentials: DeviceCredentials = { ...SEED_DEVICE_CREDENTIALS, serverUrl: server.url };
    const onLoggedIn = vi.fn();
    const { unmount } = render(<CashierLogin credentials={credentials} onLoggedIn={onLoggedIn} />);
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "+ Add cashier" }));
    await user.type(screen.getByLabelText("Setup code"), "CASH-12345{Enter}");
    await screen.findByText("Set a PIN for Bilal Ahmed");
    await user.type(screen.getByLabelText("New PIN (4 to 6 digits)"), "13579");
    await user.type(screen.getByLabelText("Confirm PIN"), "13579");
    await user.click(screen.getByRole("button", { name: "Save PIN" }));
    const bilal = { cashierRecordName: "CSH-0003", displayName: "Bilal Ahmed", role: "Cashier", posRole: "Cashier" };
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledWith(bilal));
    expect(readdirSync(shell.appDataDir)).toContain("cashier_auth.json");
    unmount();

    // Signed out: the next sign-in finds Bilal and takes the 5-digit PIN.
    onLoggedIn.mockClear();
    render(<CashierLogin credentials={credentials} onLoggedIn={onLoggedIn} />);
    await user.click(await screen.findByRole("button", { name: "Bilal Ahmed" }));
    await user.type(screen.getByLabelText("PIN"), "1111{Enter}");
    expect(await screen.findByText("Incorrect PIN.")).toBeInTheDocument();
    await user.type(screen.getByLabelText("PIN"), "13579");
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledWith(bilal));
  }, 60_000);

  const storeCashier = (cashierRecordName: string, displayName: string, posRole: string, pin: string) =>
    setCashierPin({ cashierRecordName, displayName, role: posRole, posRole, posProfile: "Main Street", pin });

  it("the roster renames and promotes the cashiers it names, drops the others and adds none", async () => {
    await storeCashier("C1", "Omar", "Cashier", "1357");
    await storeCashier("C2", "Zara", "Cashier", "2468");
    await syncCashierRoster([
      { cashierRecordName: "C1", displayName: "Omar Farooq", posRole: "Manager" },
      { cashierRecordName: "C3", displayName: "New Hire", posRole: "Cashier" },
    ]);
    await expect(listLocalCashiers()).resolves.toEqual([
      { cashierRecordName: "C1", displayName: "Omar Farooq", role: "Cashier", posRole: "Manager" },
    ]);
    await expect(verifyCashierPin("C1", "1357")).resolves.toBe(true);
    await expect(verifyCashierPin("C2", "2468")).resolves.toBe(false);

    await syncCashierRoster([]);
    await expect(listLocalCashiers()).resolves.toEqual([]);
  });

  it("manager approval checks the PIN in the shell against the chosen manager only", async () => {
    await storeCashier("M1", "Ayesha", "Manager", "2468");
    await storeCashier("C1", "Omar", "Cashier", "1357");
    const onApproved = vi.fn();
    render(
      <ManagerApprovalPanel
        title="Manager approval needed"
        description="A manager must approve this return."
        credentials={{ ...SEED_DEVICE_CREDENTIALS, serverUrl: server.url }}
        onApproved={onApproved}
        onCancel={() => {}}
      />,
    );
    const user = userEvent.setup();
    const pin = await screen.findByLabelText("PIN of Ayesha");
    expect(screen.queryByLabelText("PIN of Omar")).toBeNull();

    // A cashier's own PIN, and the manager's PIN with a digit more, are refused.
    for (const wrong of ["1357", "24680"]) {
      await user.type(pin, wrong);
      await user.click(screen.getByRole("button", { name: "Approve" }));
      expect(await screen.findByText("Incorrect PIN.")).toBeInTheDocument();
      expect(pin).toHaveValue("");
    }
    expect(onApproved).not.toHaveBeenCalled();

    await user.type(pin, "2468");
    await user.click(screen.getByRole("button", { name: "Approve" }));
    await waitFor(() =>
      expect(onApproved).toHaveBeenCalledWith({
        cashierRecordName: "M1",
        displayName: "Ayesha",
        role: "Manager",
        posRole: "Manager",
      }),
    );
  }, 60_000);
});

const SEED_DEVICE_CREDENTIALS = {
  deviceRecordName: SEED_DEVICE.device,
  apiKey: SEED_DEVICE.api_key,
  apiSecret: SEED_DEVICE.api_secret,
  posProfile: SEED_DEVICE.pos_profile,
};
