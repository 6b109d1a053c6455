import "@testing-library/jest-dom/vitest";
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PIN_CHECK_FAILED_TEXT, PIN_SAVE_FAILED_TEXT } from "./access-card";
import { ManagerApprovalPanel, NOT_A_MANAGER_TEXT } from "./manager-approval-panel";
import { deferred, serverMessageBody, startFakeShell, testCredentials, type FakeShell } from "./test-support";

const credentials = testCredentials;

let shell: FakeShell;
beforeEach(() => {
  shell = startFakeShell();
});
afterEach(() => {
  cleanup();
  shell.stop();
});

function addCashier(name: string, display: string, pin: string, posRole: string) {
  shell.cashiers.push({ cashier_record_name: name, display_name: display, role: posRole, pos_role: posRole, pin });
}

function showPanel() {
  const onApproved = vi.fn();
  const onCancel = vi.fn();
  render(
    <ManagerApprovalPanel
      title="Manager approval needed"
      description="A manager must approve this return."
      credentials={credentials}
      onApproved={onApproved}
      onCancel={onCancel}
    />,
  );
  return { onApproved, onCancel, user: userEvent.setup() };
}

const blocks = () => screen.getAllByTestId("manager-block");

describe("ManagerApprovalPanel", () => {
  it("with no manager says so and offers to add one; Cancel cancels", async () => {
    addCashier("C1", "Omar", "1234", "Cashier");
    addCashier("C2", "Zara", "1234", "manager");
    const { user, onCancel } = showPanel();
    expect(screen.getByText("Manager approval needed")).toBeInTheDocument();
    expect(await screen.findByText("No managers are set up on this till yet.")).toBeInTheDocument();
    expect(screen.queryAllByTestId("manager-block")).toEqual([]);
    expect(screen.getByRole("button", { name: "Add a manager now" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it("shows nothing about managers while the list cannot be read, and adding still works", async () => {
    shell.on("list_local_cashiers", () => {
      throw "broken store";
    });
    const { user } = showPanel();
    await waitFor(() => expect(shell.calls.map((call) => call.cmd)).toContain("list_local_cashiers"));
    expect(screen.queryByText("No managers are set up on this till yet.")).toBeNull();
    await user.click(screen.getByRole("button", { name: "Add a manager now" }));
    expect(screen.getByText("Add a manager")).toBeInTheDocument();
  });

  it.each(["1234", "12345", "123456"])(
    "one entry for every block; Approve checks %s against that block's manager only",
    async (pin) => {
      addCashier("M1", "Ayesha", "999999", "Manager");
      addCashier("M2", "Sana", pin, "Manager");
      const { user, onApproved } = showPanel();
      await waitFor(() => expect(blocks()).toHaveLength(2));
      const [first, second] = blocks() as [HTMLElement, HTMLElement];
      const approveSecond = within(second).getByRole("button", { name: "Approve" });
      await user.type(within(first).getByLabelText("PIN of Ayesha"), pin.slice(0, 3));
      expect(within(second).getByLabelText("PIN of Sana")).toHaveValue(pin.slice(0, 3));
      await user.click(approveSecond);
      expect(screen.getByRole("alert")).toHaveTextContent("PIN must be at least 4 digits.");
      await user.type(within(first).getByLabelText("PIN of Ayesha"), pin.slice(3));
      await user.click(approveSecond);
      await waitFor(() =>
        expect(onApproved).toHaveBeenCalledWith({
          cashierRecordName: "M2",
          displayName: "Sana",
          role: "Manager",
          posRole: "Manager",
        }),
      );
      expect(shell.calls.filter((call) => call.cmd === "verify_cashier_pin").map((call) => call.args)).toEqual([
        { cashierRecordName: "M2", pin },
      ]);
    },
  );

  it("by keyboard: the first manager's PIN field has the focus, Enter approves, Escape steps back a view at a time", async () => {
    addCashier("M1", "Ayesha", "1234", "Manager");
    addCashier("M2", "Sana", "5678", "Manager");
    const { user, onApproved, onCancel } = showPanel();
    await waitFor(() => expect(screen.getByLabelText("PIN of Ayesha")).toHaveFocus());

    await user.click(screen.getByRole("button", { name: "Add a different manager" }));
    expect(screen.getByLabelText("Setup code")).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.getByText("Manager approval needed")).toBeInTheDocument();
    expect(onCancel).not.toHaveBeenCalled();

    await user.click(screen.getByLabelText("PIN of Ayesha"));
    await user.keyboard("1234{Enter}");
    await waitFor(() => expect(onApproved).toHaveBeenCalledOnce());
    expect(onApproved.mock.calls[0]![0]).toMatchObject({ cashierRecordName: "M1" });
    await user.keyboard("{Escape}");
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it("a wrong PIN shows Incorrect PIN. and clears the entry", async () => {
    addCashier("M1", "Ayesha", "1234", "Manager");
    const { user, onApproved } = showPanel();
    await waitFor(() => expect(blocks()).toHaveLength(1));
    await user.type(screen.getByLabelText("PIN of Ayesha"), "4321");
    await user.click(screen.getByRole("button", { name: "Approve" }));
    expect(await screen.findByText("Incorrect PIN.")).toBeInTheDocument();
    expect(screen.getByLabelText("PIN of Ayesha")).toHaveValue("");
    expect(onApproved).not.toHaveBeenCalled();
  });

  it("says so when the PIN can't be checked or saved; a stored PIN approves even when the list can't be read again", async () => {
    addCashier("M1", "Ayesha", "1234", "Manager");
    shell.on("verify_cashier_pin", () => {
      throw "pin hash is not a PHC string";
    });
    const { user, onApproved } = showPanel();
    await user.type(await screen.findByLabelText("PIN of Ayesha"), "1234{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(PIN_CHECK_FAILED_TEXT);
    expect(screen.getByLabelText("PIN of Ayesha")).toHaveValue("1234");

    shell.answer("cashier.provision", {
      status: 200,
      body: { message: { cashier: "CSH-4", cashier_name: "Sana", role: "Store Manager", pos_role: "Manager" } },
    });
    let saves = 0;
    shell.on("set_cashier_pin", () => {
      saves += 1;
      if (saves === 1) throw "No space left on device (os error 28)";
      return null;
    });
    await user.click(screen.getByRole("button", { name: "Add a different manager" }));
    await user.type(screen.getByLabelText("Setup code"), "MGR1-23456{Enter}");
    await user.type(await screen.findByLabelText("New PIN (4 to 6 digits)"), "2468{Enter}2468{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(PIN_SAVE_FAILED_TEXT);
    expect(onApproved).not.toHaveBeenCalled();

    shell.on("list_local_cashiers", () => {
      throw "broken store";
    });
    await user.click(screen.getByRole("button", { name: "Set PIN and approve" }));
    await waitFor(() => expect(onApproved).toHaveBeenCalledOnce());
    expect(onApproved.mock.calls[0]![0]).toMatchObject({ cashierRecordName: "CSH-4" });
  });

  it("reports one approval once: Approve is disabled while a check runs", async () => {
    addCashier("M1", "Ayesha", "1234", "Manager");
    const held = deferred<boolean>();
    shell.on("verify_cashier_pin", () => held.promise);
    const { user, onApproved } = showPanel();
    await waitFor(() => expect(blocks()).toHaveLength(1));
    await user.type(screen.getByLabelText("PIN of Ayesha"), "1234");
    const approve = screen.getByRole("button", { name: "Approve" });
    await user.click(approve);
    expect(approve).toBeDisabled();
    await user.click(approve);
    await act(async () => held.resolve(true));
    expect(onApproved).toHaveBeenCalledTimes(1);
    expect(shell.calls.filter((call) => call.cmd === "verify_cashier_pin")).toHaveLength(1);
  });

  it("adds a manager with a setup code, whose new PIN approves at once", async () => {
    addCashier("M1", "Ayesha", "1234", "Manager");
    shell.answer("cashier.provision", {
      status: 200,
      body: { message: { cashier: "CSH-4", cashier_name: "Sana", role: "Store Manager", pos_role: "Manager" } },
    });
    const { user, onApproved } = showPanel();
    await waitFor(() => expect(blocks()).toHaveLength(1));
    await user.type(screen.getByLabelText("PIN of Ayesha"), "12");
    await user.click(screen.getByRole("button", { name: "Add a different manager" }));
    expect(
      screen.getByText("Enter the setup code from the manager app's Staff tab (role: Manager)."),
    ).toBeInTheDocument();
    const code = screen.getByLabelText("Setup code");
    expect(code).toHaveFocus();
    expect(code.getAttribute("placeholder")).toMatch(/^[A-Z0-9]{4}-[A-Z0-9]{5}$/);
    await user.type(code, " MGR1-23456 {Enter}");

    expect(await screen.findByText("Set Sana's PIN")).toBeInTheDocument();
    expect(screen.getByText("This becomes their PIN on this till, then approves right away.")).toBeInTheDocument();
    expect(screen.getByLabelText("New PIN (4 to 6 digits)")).toHaveFocus();
    const setAndApprove = screen.getByRole("button", { name: "Set PIN and approve" });
    await user.type(screen.getByLabelText("New PIN (4 to 6 digits)"), "246810");
    expect(setAndApprove).toBeEnabled();
    await user.click(setAndApprove);
    expect(screen.getByText("PINs don't match.")).toBeInTheDocument();
    await user.type(screen.getByLabelText("Confirm PIN"), "246810");
    await user.click(setAndApprove);
    const sana = { cashierRecordName: "CSH-4", displayName: "Sana", role: "Store Manager", posRole: "Manager" };
    await waitFor(() => expect(onApproved).toHaveBeenCalledWith(sana));
    expect(shell.cashiers.at(-1)).toMatchObject({ cashier_record_name: "CSH-4", pin: "246810" });
    expect(shell.calls.find((call) => call.cmd === "set_cashier_pin")?.args).toMatchObject({
      posProfile: "Main Street",
    });
  });

  it.each<[string, () => void, string]>([
    [
      "a cashier's code",
      () =>
        shell.answer("cashier.provision", {
          status: 200,
          body: { message: { cashier: "CSH-3", cashier_name: "Bilal", role: "Cashier", pos_role: "Cashier" } },
        }),
      NOT_A_MANAGER_TEXT,
    ],
    [
      "a refusal",
      () =>
        shell.answer("cashier.provision", { status: 417, body: serverMessageBody("Invalid or expired setup code") }),
      "Invalid or expired setup code",
    ],
    ["no answer", () => shell.answer("cashier.provision", { unreachable: "refused" }), "Couldn't reach the server."],
    [
      "an answer naming no cashier",
      () => shell.answer("cashier.provision", { status: 200, body: { message: { pos_role: "Manager" } } }),
      "Couldn't reach the server.",
    ],
  ])("a setup code giving %s stores nothing and keeps the code", async (_case, arrange, expected) => {
    arrange();
    const { user } = showPanel();
    await screen.findByText("No managers are set up on this till yet.");
    await user.click(screen.getByRole("button", { name: "Add a manager now" }));
    await user.type(screen.getByLabelText("Setup code"), "CASH-12345{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent(expected);
    expect(screen.getByLabelText("Setup code")).toHaveValue("CASH-12345");
    expect(shell.cashiers).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Manager approval needed")).toBeInTheDocument();
  });
});
