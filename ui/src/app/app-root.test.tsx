import "@testing-library/jest-dom/vitest";
import { useEffect } from "react";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getApiBaseUrl, setApiBaseUrl } from "@/api";
import { deferred, startFakeShell, type FakeShell } from "@/access/test-support";
import { ThemeProvider } from "@/kit";
import { AppRoot, readCredentials } from "./app-root";
import type { TillScreenProps } from "@/till";

const stored = {
  deviceRecordName: "POS-DEV-2",
  apiKey: "k",
  apiSecret: "s",
  posProfile: "Main Street",
  serverUrl: "http://stored.test//",
};

let shell: FakeShell;
let tillProps: TillScreenProps | null;
let closeTill: ReturnType<typeof vi.fn<() => void>>;

function FakeTill(props: TillScreenProps) {
  const { closeShiftTriggerRef } = props;
  useEffect(() => {
    tillProps = props;
    closeShiftTriggerRef.current = closeTill;
  });
  return <div data-testid="till">till of {props.cashier.displayName}</div>;
}

function storeCredentials(values: Record<string, string>) {
  const encoder = new TextEncoder();
  for (const [key, value] of Object.entries(values)) shell.vault.records.set(key, encoder.encode(value));
  shell.vault.saved = new Map(shell.vault.records);
}

function setNetwork(up: boolean) {
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => up });
}

beforeEach(() => {
  shell = startFakeShell();
  tillProps = null;
  closeTill = vi.fn<() => void>();
  setNetwork(true);
  window.matchMedia = (query: string) => ({ matches: false, media: query }) as MediaQueryList;
  setApiBaseUrl("http://127.0.0.1:8000");
});
afterEach(() => {
  cleanup();
  shell.stop();
  localStorage.clear();
});

function showRoot() {
  render(
    <ThemeProvider defaultMode="system">
      <AppRoot TillScreen={FakeTill} />
    </ThemeProvider>,
  );
  return userEvent.setup();
}

const banner = () => screen.queryByRole("banner");
const connectivityBadge = () => screen.getByText(/^(Online|Offline)$/);

/** A cashier known on the till, whom `signIn` signs in. */
function addOmar() {
  shell.cashiers.push({
    cashier_record_name: "C1",
    display_name: "Omar",
    role: "Cashier",
    pos_role: "Cashier",
    pin: "1234",
  });
}

async function signIn(user: ReturnType<typeof userEvent.setup>) {
  await user.click(await screen.findByRole("button", { name: "Omar" }));
  await user.type(screen.getByLabelText("PIN"), "1234");
  await screen.findByTestId("till");
}

describe("AppRoot", () => {
  it("a fresh till: Loading..., activation without a header, then the header and sign-in", async () => {
    shell.answer("device.activate", {
      status: 200,
      body: { message: { device: "POS-DEV-2", api_key: "k", api_secret: "s", pos_profile: "Main Street" } },
    });
    const user = showRoot();
    expect(screen.getByText("Loading...")).toBeInTheDocument();
    expect(await screen.findByText("Activate this till")).toBeInTheDocument();
    expect(banner()).toBeNull();

    const code = Buffer.from(JSON.stringify({ u: "http://new.test/", c: "ACT-1" })).toString("base64");
    await user.click(screen.getByLabelText("Activation code"));
    await user.paste(code);
    await user.click(screen.getByRole("button", { name: "Activate" }));

    expect(await screen.findByText("Who's working?")).toBeInTheDocument();
    expect(banner()).toHaveTextContent("Quorvanta POS");
    expect(screen.getByText("v0.1.18")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Log out" })).toBeNull();
    expect(getApiBaseUrl()).toBe("http://new.test");
  });

  it("a vault that cannot be read counts as no credentials", async () => {
    shell.on("plugin:vault|initialize", () => {
      throw "the vault file does not open";
    });
    showRoot();
    expect(await screen.findByText("Activate this till")).toBeInTheDocument();
  });

  it("four of the five records count as no credentials", async () => {
    const { serverUrl: _dropped, ...four } = stored;
    storeCredentials(four);
    showRoot();
    expect(await screen.findByText("Activate this till")).toBeInTheDocument();
  });

  it("with credentials: the stored server address is set before sign-in; no version badge when it fails", async () => {
    storeCredentials(stored);
    shell.on("plugin:app|version", () => {
      throw "unknown";
    });
    showRoot();
    expect(await screen.findByText("Who's working?")).toBeInTheDocument();
    expect(getApiBaseUrl()).toBe("http://stored.test");
    expect(screen.queryByText(/^v/)).toBeNull();
  });

  it.each([
    { stored: true, shows: "Who's working?" },
    { stored: false, shows: "Activate this till" },
  ])("the credentials read before the first render (stored: $stored) decide the first screen", async (c) => {
    if (c.stored) storeCredentials(stored);
    const storedCredentials = await readCredentials();
    render(
      <ThemeProvider defaultMode="system">
        <AppRoot TillScreen={FakeTill} storedCredentials={storedCredentials} />
      </ThemeProvider>,
    );
    expect(screen.getByText(c.shows)).toBeInTheDocument();
    expect(screen.queryByText("Loading...")).toBeNull();
    expect(shell.calls.filter((call) => call.cmd === "plugin:vault|initialize")).toHaveLength(1);
    expect(getApiBaseUrl()).toBe(c.stored ? "http://stored.test" : "http://127.0.0.1:8000");
  });

  it("signs in to the till screen with its properties, and both log-outs return to sign-in", async () => {
    storeCredentials(stored);
    addOmar();
    const user = showRoot();
    await signIn(user);
    expect(tillProps?.credentials).toEqual(stored);
    expect(tillProps?.cashier).toEqual({
      cashierRecordName: "C1",
      displayName: "Omar",
      role: "Cashier",
      posRole: "Cashier",
    });

    await user.click(screen.getByRole("button", { name: "Log out" }));
    expect(await screen.findByText("Who's working?")).toBeInTheDocument();
    expect(screen.queryByTestId("till")).toBeNull();

    await signIn(user);
    act(() => tillProps?.onLogOut());
    expect(await screen.findByText("Who's working?")).toBeInTheDocument();
  });

  it("Close till shows only while signed in with an open shift, and calls the till's action", async () => {
    storeCredentials(stored);
    addOmar();
    const user = showRoot();
    await signIn(user);
    expect(screen.queryByRole("button", { name: "Close till" })).toBeNull();
    act(() => tillProps?.onShiftOpenChange(true));
    await user.click(screen.getByRole("button", { name: "Close till" }));
    expect(closeTill).toHaveBeenCalledTimes(1);
    act(() => tillProps?.onShiftOpenChange(false));
    expect(screen.queryByRole("button", { name: "Close till" })).toBeNull();
    act(() => tillProps?.onShiftOpenChange(true));
    await user.click(screen.getByRole("button", { name: "Log out" }));
    expect(screen.queryByRole("button", { name: "Close till" })).toBeNull();
  });

  it("the connectivity badge follows the till's reports and the network events", async () => {
    storeCredentials(stored);
    addOmar();
    const user = showRoot();
    await signIn(user);
    const expectBadge = (text: string, tooltip: string) => {
      expect(connectivityBadge()).toHaveTextContent(text);
      expect(connectivityBadge()).toHaveAttribute("title", tooltip);
    };
    expectBadge("Online", "Reaching the server");
    act(() => tillProps?.onConnectivityChange(false));
    expectBadge("Offline", "Network is up, but the server can't be reached");
    act(() => tillProps?.onConnectivityChange(true));
    expectBadge("Online", "Reaching the server");
    act(() => tillProps?.onConnectivityChange(false));
    act(() => {
      window.dispatchEvent(new Event("offline"));
    });
    expectBadge("Offline", "No network connection");
    act(() => {
      window.dispatchEvent(new Event("online"));
    });
    // The earlier report is forgotten.
    expectBadge("Online", "Reaching the server");
  });

  it.each([
    ["answers", { status: 404, rawBody: "Not found" }, "Online", "Reaching the server"],
    [
      "can't be reached",
      { unreachable: "Connection refused" },
      "Offline",
      "Network is up, but the server can't be reached",
    ],
    [
      "is down behind its gateway",
      { status: 502, rawBody: "Bad gateway" },
      "Offline",
      "Network is up, but the server can't be reached",
    ],
  ] as const)("on the sign-in screen, a server that %s is told at once", async (_case, answer, text, tooltip) => {
    storeCredentials(stored);
    shell.answer("/", answer);
    showRoot();
    await screen.findByText("Who's working?");
    await waitFor(() => expect(connectivityBadge()).toHaveTextContent(text));
    expect(connectivityBadge()).toHaveAttribute("title", tooltip);
    const probe = shell.calls.find((call) => call.cmd === "plugin:http|fetch")!.args;
    expect(probe).toMatchObject({ url: "http://stored.test/", method: "GET" });
  });

  it("the first answer does not override a later report of the till", async () => {
    storeCredentials(stored);
    addOmar();
    const held = deferred<{ status: number; rawBody: string }>();
    shell.answer("/", () => held.promise);
    const user = showRoot();
    await signIn(user);
    act(() => tillProps?.onConnectivityChange(false));
    await act(async () => held.resolve({ status: 200, rawBody: "" }));
    expect(connectivityBadge()).toHaveTextContent("Offline");
  });

  it("starts offline when the web view has no network", async () => {
    storeCredentials(stored);
    setNetwork(false);
    showRoot();
    await screen.findByText("Who's working?");
    await waitFor(() => expect(connectivityBadge()).toHaveTextContent("Offline"));
    expect(connectivityBadge()).toHaveAttribute("title", "No network connection");
  });
});
