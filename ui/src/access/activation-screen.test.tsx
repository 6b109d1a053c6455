import "@testing-library/jest-dom/vitest";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getApiBaseUrl } from "@/api";
import { ActivationScreen, INVALID_CODE_TEXT } from "./activation-screen";
import { loadDeviceCredentials } from "./credentials";
import { deferred, serverMessageBody, startFakeShell, type FakeShell } from "./test-support";

const codeOf = (payload: unknown) => Buffer.from(JSON.stringify(payload), "latin1").toString("base64");
const goodCode = codeOf({ u: "http://shop.test/", c: "ACT-1" });
const issued = { device: "POS-DEV-9", api_key: "k9", api_secret: "s9", pos_profile: "Main Street" };

let shell: FakeShell;
beforeEach(() => {
  shell = startFakeShell();
});
afterEach(() => {
  cleanup();
  shell.stop();
  vi.useRealTimers();
});

function showScreen() {
  const onActivated = vi.fn();
  render(<ActivationScreen onActivated={onActivated} />);
  return { onActivated, user: userEvent.setup() };
}

async function submitCode(user: ReturnType<typeof userEvent.setup>, code: string, label = "") {
  const field = screen.getByLabelText("Activation code");
  await user.clear(field);
  await user.click(field);
  await user.paste(code);
  if (label) await user.type(screen.getByLabelText("Till label (optional)"), label);
  await user.click(screen.getByRole("button", { name: "Activate" }));
}

const errorText = () => screen.getByTestId("activation-error").textContent;

describe("ActivationScreen", () => {
  it("shows the form with the code field focused and Activate disabled while blank", async () => {
    const { user } = showScreen();
    expect(screen.getByText("Activate this till")).toBeInTheDocument();
    expect(
      screen.getByText("Paste the activation code from the manager app — copy it there, don't type it here."),
    ).toBeInTheDocument();
    const code = screen.getByLabelText("Activation code");
    expect(code).toHaveFocus();
    expect(code).toHaveAttribute("id", "activation-code");
    expect(code).toHaveAttribute("placeholder", "Paste here");
    expect(code).toHaveAttribute("autocapitalize", "off");
    expect(code).toHaveAttribute("spellcheck", "false");
    expect(screen.getByLabelText("Till label (optional)")).toHaveAttribute("placeholder", "e.g. Till 1");
    const activate = screen.getByRole("button", { name: "Activate" });
    expect(activate).toBeDisabled();
    await user.type(code, "   ");
    expect(activate).toBeDisabled();
  });

  it("activates: calls in order, stores the answer with the code's own address, then onActivated", async () => {
    shell.answer("device.activate", { status: 200, body: { message: issued } });
    const { user, onActivated } = showScreen();
    await submitCode(user, `  ${goodCode}\n`, "  Till 1  ");
    await waitFor(() => expect(onActivated).toHaveBeenCalledTimes(1));

    const order = shell.calls.map((call) => call.cmd);
    const at = (cmd: string) => order.indexOf(cmd);
    expect(at("get_or_create_device_id")).toBeLessThan(at("plugin:vault|initialize"));
    expect(at("plugin:vault|initialize")).toBeLessThan(at("plugin:app|version"));
    expect(at("plugin:app|version")).toBeLessThan(at("plugin:http|fetch"));
    expect(at("plugin:http|fetch")).toBeLessThan(at("plugin:vault|save"));

    const request = shell.calls.find((call) => call.cmd === "plugin:http|fetch")!.args;
    expect(request.url).toBe("http://shop.test/api/method/quorvanta_core.api.device.activate");
    expect(JSON.parse(request.body as string)).toEqual({
      activation_code: "ACT-1",
      device_id: "dev-1",
      device_name: "Till 1",
      app_version: "0.1.18",
    });
    expect(request.headers).toEqual([["Content-Type", "application/json"]]);
    expect(getApiBaseUrl()).toBe("http://shop.test");
    await expect(loadDeviceCredentials()).resolves.toEqual({
      deviceRecordName: "POS-DEV-9",
      apiKey: "k9",
      apiSecret: "s9",
      posProfile: "Main Street",
      serverUrl: "http://shop.test/",
    });
  });

  it("sends no device_name for a blank label and no app_version when the version fails", async () => {
    shell.on("plugin:app|version", () => {
      throw "no version";
    });
    shell.answer("device.activate", { status: 200, body: { message: { api_key: "k", api_secret: "s" } } });
    const { user, onActivated } = showScreen();
    await submitCode(user, goodCode, "   ");
    await waitFor(() => expect(onActivated).toHaveBeenCalled());
    const request = shell.calls.find((call) => call.cmd === "plugin:http|fetch")!.args;
    expect(JSON.parse(request.body as string)).toEqual({ activation_code: "ACT-1", device_id: "dev-1" });
    // The device name and profile missing from the answer are stored as empty texts.
    await expect(loadDeviceCredentials()).resolves.toMatchObject({ deviceRecordName: "", apiKey: "k", posProfile: "" });
  });

  it.each([
    ["an empty answer", {}],
    ["no API key", { device: "D", api_secret: "s", pos_profile: "P" }],
    ["an empty API secret", { device: "D", api_key: "k", api_secret: "", pos_profile: "P" }],
    ["a number for the key", { device: "D", api_key: 7, api_secret: "s", pos_profile: "P" }],
  ])("stores nothing and stays on the screen when the answer has %s", async (_case, message) => {
    // Stored, such credentials would leave a till that can never sign in
    // to its server and never shows this screen again.
    shell.answer("device.activate", { status: 200, body: { message } });
    const { user, onActivated } = showScreen();
    await submitCode(user, goodCode);
    await waitFor(() => expect(screen.queryByTestId("activation-error")).not.toBeNull());
    expect(errorText()).toMatch(/^Couldn't reach the server\. Check your network connection and try again\. \[Error: /);
    expect(onActivated).not.toHaveBeenCalled();
    expect(shell.calls.map((call) => call.cmd)).not.toContain("plugin:vault|save");
    await expect(loadDeviceCredentials()).resolves.toBeNull();
    expect(screen.getByRole("button", { name: "Activate" })).toBeEnabled();
  });

  it.each([
    ["URL-safe alphabet", codeOf({ u: "http://x/?>>>", c: "???>>>" }).replace(/\+/g, "-").replace(/\//g, "_")],
    ["member missing", codeOf({ u: "http://x" })],
    ["member empty", codeOf({ u: "", c: "A" })],
    ["not JSON", Buffer.from("hello").toString("base64")],
  ])("refuses a malformed code (%s) without any call", async (_case, code) => {
    const { user, onActivated } = showScreen();
    await submitCode(user, code);
    expect(errorText()).toBe(INVALID_CODE_TEXT);
    expect(screen.getByText("Activation failed")).toBeInTheDocument();
    expect(shell.calls).toEqual([]);
    expect(onActivated).not.toHaveBeenCalled();
  });

  it.each<[string, () => void, string]>([
    [
      "server refusal in the server's words",
      () =>
        shell.answer("device.activate", { status: 417, body: serverMessageBody("Invalid or expired activation code") }),
      "Invalid or expired activation code",
    ],
    [
      "server refusal without a message",
      () => shell.answer("device.activate", { status: 500, body: {} }),
      "Something went wrong (500).",
    ],
    [
      "network down: the HTTP service's text in brackets",
      () =>
        shell.answer("device.activate", {
          unreachable: "error sending request for url (http://shop.test/api/method/x)",
        }),
      "Couldn't reach the server. Check your network connection and try again. [error sending request for url (http://shop.test/api/method/x)]",
    ],
    [
      "an error object: its name and message in brackets",
      () => shell.answer("device.activate", { status: 200, rawBody: "<html>maintenance</html>" }),
      "Couldn't reach the server. Check your network connection and try again. [Error: The server's answer to quorvanta_core.api.device.activate is not JSON (status 200).]",
    ],
    [
      "device id command failing",
      () =>
        shell.on("get_or_create_device_id", () => {
          throw "Permission denied (os error 13)";
        }),
      "Couldn't reach the server. Check your network connection and try again. [Permission denied (os error 13)]",
    ],
  ])("shows a failure: %s", async (_case, arrange, expected) => {
    arrange();
    const { user, onActivated } = showScreen();
    await submitCode(user, goodCode, "Till 1");
    await waitFor(() => expect(screen.getByTestId("activation-error")).toBeInTheDocument());
    expect(errorText()).toBe(expected);
    expect(onActivated).not.toHaveBeenCalled();
    // What was typed stays for another try, and the form is usable again.
    expect(screen.getByLabelText("Activation code")).toHaveValue(goodCode);
    expect(screen.getByLabelText("Till label (optional)")).toHaveValue("Till 1");
    expect(screen.getByRole("button", { name: "Activate" })).toBeEnabled();
  });

  it("a vault that cannot be opened fails before the server spends the code", async () => {
    shell.on("plugin:vault|initialize", () => {
      throw "the vault file does not open with this password";
    });
    shell.answer("device.activate", { status: 200, body: { message: issued } });
    const { user } = showScreen();
    await submitCode(user, goodCode);
    await waitFor(() =>
      expect(errorText()).toBe(
        "Couldn't reach the server. Check your network connection and try again. [the vault file does not open with this password]",
      ),
    );
    expect(shell.serverCalls()).toEqual([]);
  });

  it("keeps the server's answer when saving fails and saves it again without a second server call", async () => {
    shell.answer("device.activate", { status: 200, body: { message: issued } });
    let saveFails = true;
    shell.on("plugin:vault|save", () => {
      if (saveFails) throw "No space left on device (os error 28)";
      shell.vault.saved = new Map(shell.vault.records);
      return null;
    });
    const { user, onActivated } = showScreen();
    await submitCode(user, goodCode);
    await waitFor(() =>
      expect(errorText()).toBe(
        "Couldn't reach the server. Check your network connection and try again. [No space left on device (os error 28)]",
      ),
    );
    expect(shell.serverCalls()).toEqual(["device.activate"]);

    saveFails = false;
    await user.click(screen.getByRole("button", { name: "Activate" }));
    await waitFor(() => expect(onActivated).toHaveBeenCalledTimes(1));
    expect(shell.serverCalls()).toEqual(["device.activate"]);
    expect(new TextDecoder().decode(shell.vault.saved?.get("apiKey"))).toBe("k9");
  });

  it("a different code after a failed save asks the server again", async () => {
    shell.answer("device.activate", { status: 200, body: { message: issued } });
    shell.on("plugin:vault|save", () => {
      throw "disk full";
    });
    const { user } = showScreen();
    await submitCode(user, goodCode);
    await waitFor(() => expect(screen.getByTestId("activation-error")).toBeInTheDocument());
    await submitCode(user, codeOf({ u: "http://shop.test/", c: "ACT-2" }));
    await waitFor(() => expect(shell.serverCalls()).toEqual(["device.activate", "device.activate"]));
  });

  it("shows Activating... and disables the fields while busy", async () => {
    const held = deferred<{ status: number; body: unknown }>();
    shell.answer("device.activate", () => held.promise);
    const { user } = showScreen();
    await submitCode(user, goodCode);
    const busyButton = await screen.findByRole("button", { name: "Activating..." });
    expect(busyButton).toBeDisabled();
    expect(screen.getByLabelText("Activation code")).toBeDisabled();
    expect(screen.getByLabelText("Till label (optional)")).toBeDisabled();
    await act(async () => held.resolve({ status: 200, body: { message: issued } }));
  });

  it("Copy error puts exactly the error text on the clipboard and reads Copied! for 2 seconds", async () => {
    shell.answer("device.activate", { unreachable: "connection refused" });
    const { user } = showScreen();
    const writeText = vi.spyOn(navigator.clipboard, "writeText");
    await submitCode(user, goodCode);
    await screen.findByTestId("activation-error");
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await user.click(screen.getByRole("button", { name: "Copy error" }));
    const expected = "Couldn't reach the server. Check your network connection and try again. [connection refused]";
    expect(writeText).toHaveBeenCalledWith(expected);
    await expect(navigator.clipboard.readText()).resolves.toBe(expected);
    expect(await screen.findByRole("button", { name: "Copied!" })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(2_000));
    expect(screen.getByRole("button", { name: "Copy error" })).toBeInTheDocument();
  });

  it("a new submit clears the error and the copied mark", async () => {
    const held = deferred<{ status: number; body: unknown }>();
    let first = true;
    shell.answer("device.activate", () => {
      if (first) {
        first = false;
        return { unreachable: "down" };
      }
      return held.promise;
    });
    const { user } = showScreen();
    await submitCode(user, goodCode);
    await screen.findByTestId("activation-error");
    await user.click(screen.getByRole("button", { name: "Copy error" }));
    await screen.findByRole("button", { name: "Copied!" });
    await user.click(screen.getByRole("button", { name: "Activate" }));
    expect(screen.queryByTestId("activation-error")).toBeNull();
    await act(async () => held.resolve({ status: 200, body: { message: issued } }));
  });
});
