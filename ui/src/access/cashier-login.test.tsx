import "@testing-library/jest-dom/vitest";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PIN_CHECK_FAILED_TEXT, PIN_SAVE_FAILED_TEXT } from "./access-card";
import { CashierLogin } from "./cashier-login";
import { PinInput } from "./pin-input";
import { PinKeypad } from "./pin-keypad";
import { deferred, serverMessageBody, startFakeShell, testCredentials, type FakeShell } from "./test-support";
import { useState } from "react";

const credentials = testCredentials;

let shell: FakeShell;
beforeEach(() => {
  shell = startFakeShell();
});
afterEach(() => {
  cleanup();
  shell.stop();
});

function addCashier(name: string, display: string, pin: string, posRole = "Cashier") {
  shell.cashiers.push({
    cashier_record_name: name,
    display_name: display,
    role: posRole,
    pos_role: posRole,
    pin,
  });
}

async function showLogin() {
  const onLoggedIn = vi.fn();
  render(<CashierLogin credentials={credentials} onLoggedIn={onLoggedIn} />);
  const user = userEvent.setup();
  await screen.findByText("Who's working?");
  return { onLoggedIn, user };
}

const pinField = () => screen.getByLabelText("PIN");
const verifications = () =>
  shell.calls.filter((call) => call.cmd === "verify_cashier_pin").map((call) => call.args.pin);

describe("PinInput and PinKeypad", () => {
  function PinPair({ onTooLong }: { onTooLong?: () => void }) {
    const [pin, setPin] = useState("");
    return (
      <>
        <PinInput aria-label="PIN" value={pin} onChange={setPin} onTooLong={onTooLong} />
        <PinKeypad value={pin} onChange={setPin} />
      </>
    );
  }

  it("keeps only digits, at most six, says when more came, and the keypad stops at six", async () => {
    const onTooLong = vi.fn();
    render(<PinPair onTooLong={onTooLong} />);
    const user = userEvent.setup();
    await user.type(pinField(), "1a 2-3");
    expect(pinField()).toHaveValue("123");
    expect(pinField()).toHaveAttribute("type", "password");
    expect(pinField()).toHaveAttribute("inputmode", "numeric");
    await user.click(pinField());
    await user.paste("4x5 6");
    expect(onTooLong).not.toHaveBeenCalled();
    await user.paste("7");
    expect(pinField()).toHaveValue("123456");
    expect(onTooLong).toHaveBeenCalledOnce();
    for (const digit of "0123456789") expect(screen.getByRole("button", { name: digit })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Backspace" }));
    expect(pinField()).toHaveValue("12345");
    await user.click(screen.getByRole("button", { name: "0" }));
    expect(pinField()).toHaveValue("123450");
  });
});

describe("CashierLogin", () => {
  it("lists the cashiers in order, managers included, and an empty list when listing fails", async () => {
    addCashier("C1", "Omar", "1234");
    addCashier("M1", "Ayesha", "9999", "Manager");
    await showLogin();
    expect(screen.getByText("Select your name to enter your PIN.")).toBeInTheDocument();
    await screen.findByRole("button", { name: "Ayesha" });
    const names = screen.getAllByRole("button").map((button) => button.textContent);
    expect(names).toEqual(["Omar", "Ayesha", "+ Add cashier"]);
    cleanup();

    shell.on("list_local_cashiers", () => {
      throw "broken store";
    });
    await showLogin();
    await waitFor(() => expect(shell.calls.at(-1)?.cmd).toBe("list_local_cashiers"));
    expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["+ Add cashier"]);
  });

  it.each(["1234", "12345", "123456"])("signs in with the PIN %s as soon as it is complete", async (pin) => {
    addCashier("C1", "Omar", pin);
    const { user, onLoggedIn } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    expect(screen.getByText("Enter your PIN.")).toBeInTheDocument();
    expect(pinField()).toHaveFocus();
    await user.type(pinField(), pin);
    await waitFor(() =>
      expect(onLoggedIn).toHaveBeenCalledWith({
        cashierRecordName: "C1",
        displayName: "Omar",
        role: "Cashier",
        posRole: "Cashier",
      }),
    );
    // Checked from the fourth digit on; a shorter prefix that does not match stays silent.
    expect(verifications()).toEqual(["1234", "12345", "123456"].slice(0, pin.length - 3));
    expect(screen.queryByText("Incorrect PIN.")).toBeNull();
  });

  it("signs in from the keypad too", async () => {
    addCashier("C1", "Omar", "2468");
    const { user, onLoggedIn } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    for (const digit of "2468") await user.click(screen.getByRole("button", { name: digit }));
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledTimes(1));
  });

  it("a wrong PIN confirmed with Sign in shows Incorrect PIN. and empties the field; the next digit clears it", async () => {
    addCashier("C1", "Omar", "1234");
    const { user, onLoggedIn } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    const signIn = screen.getByRole("button", { name: "Sign in" });
    await user.click(signIn);
    expect(screen.getByRole("alert")).toHaveTextContent("PIN must be at least 4 digits.");
    await user.type(pinField(), "9999");
    await waitFor(() => expect(verifications()).toEqual(["9999"]));
    expect(screen.queryByText("Incorrect PIN.")).toBeNull();
    expect(pinField()).toHaveValue("9999");
    await user.click(signIn);
    expect(await screen.findByText("Incorrect PIN.")).toBeInTheDocument();
    expect(pinField()).toHaveValue("");
    await user.type(pinField(), "1");
    expect(screen.queryByText("Incorrect PIN.")).toBeNull();
    await user.type(pinField(), "234");
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledTimes(1));
  });

  it("Enter in the PIN field confirms too, and six wrong digits are refused without it", async () => {
    addCashier("C1", "Omar", "1234");
    const { user, onLoggedIn } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    await user.type(pinField(), "5555{Enter}");
    expect(await screen.findByText("Incorrect PIN.")).toBeInTheDocument();
    await user.type(pinField(), "987654");
    await waitFor(() => expect(verifications()).toContain("987654"));
    expect(await screen.findByText("Incorrect PIN.")).toBeInTheDocument();
    expect(pinField()).toHaveValue("");
    expect(onLoggedIn).not.toHaveBeenCalled();
  });

  it("a late answer for an older entry does not clear newer digits", async () => {
    addCashier("C1", "Omar", "123456");
    const held = deferred<boolean>();
    let first = true;
    shell.on("verify_cashier_pin", (args) => {
      if (first) {
        first = false;
        return held.promise;
      }
      return args.pin === "123456";
    });
    const { user, onLoggedIn } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    await user.type(pinField(), "12345");
    await act(async () => held.resolve(false));
    expect(pinField()).toHaveValue("12345");
    await user.type(pinField(), "6");
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledTimes(1));
  });

  it("confirming while the automatic check of the same entry runs waits for that check", async () => {
    addCashier("C1", "Omar", "1234");
    const held = deferred<boolean>();
    shell.on("verify_cashier_pin", () => held.promise);
    const { user } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    await user.type(pinField(), "9999{Enter}");
    expect(verifications()).toEqual(["9999"]);
    await act(async () => held.resolve(false));
    expect(await screen.findByText("Incorrect PIN.")).toBeInTheDocument();
    expect(pinField()).toHaveValue("");
  });

  it("a failing verification says the PIN couldn't be checked and keeps the entry", async () => {
    addCashier("C1", "Omar", "1234");
    shell.on("verify_cashier_pin", () => {
      throw "pin hash is not a PHC string";
    });
    const { user, onLoggedIn } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    await user.type(pinField(), "1234{Enter}");
    await waitFor(() => expect(verifications()).toHaveLength(2));
    expect(pinField()).toHaveValue("1234");
    expect(await screen.findByRole("alert")).toHaveTextContent(PIN_CHECK_FAILED_TEXT);
    expect(onLoggedIn).not.toHaveBeenCalled();
  });

  it("a PIN the till cannot store says so, and saves at the next try", async () => {
    shell.answer("cashier.provision", {
      status: 200,
      body: { message: { cashier: "CSH-3", cashier_name: "Bilal", role: "Sales", pos_role: "Cashier" } },
    });
    let broken = true;
    shell.on("set_cashier_pin", () => {
      if (broken) throw "No space left on device (os error 28)";
      return null;
    });
    const { user, onLoggedIn } = await showLogin();
    await user.click(screen.getByRole("button", { name: "+ Add cashier" }));
    await user.type(screen.getByLabelText("Setup code"), "CASH-1{Enter}");
    await user.type(await screen.findByLabelText("New PIN (4 to 6 digits)"), "2468{Enter}2468{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(PIN_SAVE_FAILED_TEXT);
    expect(onLoggedIn).not.toHaveBeenCalled();
    broken = false;
    await user.click(screen.getByRole("button", { name: "Save PIN" }));
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledOnce());
  });

  it("adds a cashier with a setup code, sets the PIN and signs them in at once", async () => {
    shell.answer("cashier.provision", {
      status: 200,
      body: { message: { cashier: "CSH-3", cashier_name: "Bilal", role: "Sales", pos_role: "Manager" } },
    });
    const { user, onLoggedIn } = await showLogin();
    await user.click(screen.getByRole("button", { name: "+ Add cashier" }));
    expect(screen.getByText("Enter the setup code your admin gave this cashier.")).toBeInTheDocument();
    const code = screen.getByLabelText("Setup code");
    expect(code).toHaveFocus();
    expect(code).toHaveAttribute("id", "setup-code");
    const proceed = screen.getByRole("button", { name: "Continue" });
    await user.type(code, "   ");
    expect(proceed).toBeDisabled();
    await user.type(code, "CASH-1 ");
    await user.click(proceed);

    expect(await screen.findByText("Set a PIN for Bilal")).toBeInTheDocument();
    const request = shell.calls.find((call) => call.cmd === "plugin:http|fetch")!.args;
    expect(JSON.parse(request.body as string)).toEqual({ setup_code: "CASH-1" });
    expect(request.headers).toContainEqual(["Authorization", "token key:secret"]);

    const newPin = screen.getByLabelText("New PIN (4 to 6 digits)");
    expect(newPin).toHaveFocus();
    const save = screen.getByRole("button", { name: "Save PIN" });
    await user.type(newPin, "246");
    await user.click(save);
    expect(screen.getByText("PIN must be at least 4 digits.")).toBeInTheDocument();
    await user.type(newPin, "80");
    await user.type(screen.getByLabelText("Confirm PIN"), "24681");
    await user.click(save);
    expect(screen.getByText("PINs don't match.")).toBeInTheDocument();
    expect(shell.cashiers).toEqual([]);

    await user.clear(screen.getByLabelText("Confirm PIN"));
    await user.type(screen.getByLabelText("Confirm PIN"), "24680");
    await user.click(save);
    const bilal = { cashierRecordName: "CSH-3", displayName: "Bilal", role: "Sales", posRole: "Manager" };
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledWith(bilal));
    expect(shell.cashiers).toEqual([
      { cashier_record_name: "CSH-3", display_name: "Bilal", role: "Sales", pos_role: "Manager", pin: "24680" },
    ]);
    expect(shell.calls.find((call) => call.cmd === "set_cashier_pin")?.args).toMatchObject({
      posProfile: "Main Street",
    });
  });

  it.each(["Back", "Escape"])(
    "Set a PIN reached with a setup code goes back to the list with %s, storing nothing",
    async (way) => {
      addCashier("C1", "Omar", "1111");
      shell.answer("cashier.provision", {
        status: 200,
        body: { message: { cashier: "CSH-3", cashier_name: "Bilal", role: "Sales", pos_role: "Cashier" } },
      });
      const { user, onLoggedIn } = await showLogin();
      await user.click(await screen.findByRole("button", { name: "+ Add cashier" }));
      await user.type(screen.getByLabelText("Setup code"), "CASH-1{Enter}");
      await user.type(await screen.findByLabelText("New PIN (4 to 6 digits)"), "2468");
      if (way === "Back") await user.click(screen.getByRole("button", { name: "Back" }));
      else await user.keyboard("{Escape}");
      expect(await screen.findByText("Who's working?")).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "Omar" })).toBeInTheDocument();
      expect(shell.cashiers.map((cashier) => cashier.cashier_record_name)).toEqual(["C1"]);
      expect(onLoggedIn).not.toHaveBeenCalled();

      // Adding again starts afresh.
      await user.click(screen.getByRole("button", { name: "+ Add cashier" }));
      expect(screen.getByLabelText("Setup code")).toHaveValue("");
    },
  );

  it.each<[string, () => void, string]>([
    [
      "a refusal in the server's words",
      () =>
        shell.answer("cashier.provision", { status: 417, body: serverMessageBody("Invalid or expired setup code") }),
      "Invalid or expired setup code",
    ],
    [
      "no answer",
      () => shell.answer("cashier.provision", { unreachable: "error sending request" }),
      "Couldn't reach the server.",
    ],
    [
      "an answer naming no cashier",
      () => shell.answer("cashier.provision", { status: 200, body: { message: { cashier_name: "Bilal" } } }),
      "Couldn't reach the server.",
    ],
  ])("a setup code failing with %s", async (_case, arrange, expected) => {
    arrange();
    const { user } = await showLogin();
    await user.click(screen.getByRole("button", { name: "+ Add cashier" }));
    await user.type(screen.getByLabelText("Setup code"), "NOPE-1{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(expected);
    expect(screen.getByLabelText("Setup code")).toHaveValue("NOPE-1");
  });

  it("resets a forgotten PIN: the server names the cashier, the role comes from the list", async () => {
    addCashier("C1", "Omar", "1111");
    shell.answer("cashier.reset_pin", {
      status: 200,
      body: { message: { cashier: "C1", cashier_name: "Omar F", pos_role: "Cashier" } },
    });
    const { user, onLoggedIn } = await showLogin();
    await user.click(await screen.findByRole("button", { name: "Omar" }));
    await user.type(pinField(), "12");
    await user.click(screen.getByRole("button", { name: "Forgot PIN?" }));
    expect(screen.getByText("Reset PIN for Omar")).toBeInTheDocument();
    expect(
      screen.getByText("Ask your manager for a reset code from the manager app, then enter it here."),
    ).toBeInTheDocument();
    expect(screen.getByLabelText("Reset code")).toHaveFocus();
    await user.type(screen.getByLabelText("Reset code"), " RST-1 {Enter}");
    expect(await screen.findByText("Set a PIN for Omar F")).toBeInTheDocument();
    await user.type(screen.getByLabelText("New PIN (4 to 6 digits)"), "5678");
    await user.type(screen.getByLabelText("Confirm PIN"), "5678");
    await user.click(screen.getByRole("button", { name: "Save PIN" }));
    await waitFor(() =>
      expect(onLoggedIn).toHaveBeenCalledWith({
        cashierRecordName: "C1",
        displayName: "Omar F",
        role: "Cashier",
        posRole: "Cashier",
      }),
    );
  });

  it("by keyboard alone: the first name has the focus, Enter chooses it, Escape goes back as Back does", async () => {
    addCashier("C1", "Omar", "1234");
    addCashier("C2", "Zara", "5678");
    const { user, onLoggedIn } = await showLogin();
    await waitFor(() => expect(screen.getByRole("button", { name: "Omar" })).toHaveFocus());
    await user.keyboard("{Tab}{Enter}");
    expect(screen.getByText("Zara")).toBeInTheDocument();
    expect(pinField()).toHaveFocus();
    await user.keyboard("56{Escape}");
    expect(screen.getByText("Who's working?")).toBeInTheDocument();

    // From the reset code, Escape goes back too, with everything cleared.
    await user.click(screen.getByRole("button", { name: "Omar" }));
    await user.click(screen.getByRole("button", { name: "Forgot PIN?" }));
    await user.keyboard("RST1{Escape}");
    expect(screen.getByText("Who's working?")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Omar" }));
    expect(pinField()).toHaveValue("");
    await user.keyboard("1234");
    await waitFor(() => expect(onLoggedIn).toHaveBeenCalledOnce());
  });

  it("on a till without cashiers, + Add cashier has the focus and Escape comes back from the setup code", async () => {
    const { user } = await showLogin();
    expect(screen.getByRole("button", { name: "+ Add cashier" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.getByLabelText("Setup code")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.getByText("Who's working?")).toBeInTheDocument();
  });

  it("Back returns to the list with everything cleared", async () => {
    addCashier("C1", "Omar", "1234");
    shell.answer("cashier.provision", { status: 417, body: serverMessageBody("Nope") });
    const { user } = await showLogin();
    await user.click(screen.getByRole("button", { name: "+ Add cashier" }));
    await user.type(screen.getByLabelText("Setup code"), "X{Enter}");
    await screen.findByText("Nope");
    await user.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByText("Who's working?")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "+ Add cashier" }));
    expect(screen.getByLabelText("Setup code")).toHaveValue("");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
