// Enter on the PIN forms: in the last field it presses the form's one
// primary button, and only while that button is enabled.
import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import type { Mock } from "vitest";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CashierLogin } from "./cashier-login";
import { ManagerApprovalPanel } from "./manager-approval-panel";
import { startFakeShell, testCredentials, type FakeShell } from "./test-support";

const credentials = testCredentials;

let shell: FakeShell;
beforeEach(() => {
  shell = startFakeShell();
});
afterEach(() => {
  cleanup();
  shell.stop();
});

const commandCalls = (cmd: string) => shell.calls.filter((call) => call.cmd === cmd);

function provisions(posRole: string) {
  shell.answer("cashier.provision", {
    status: 200,
    body: { message: { cashier: "CSH-4", cashier_name: "Sana", role: posRole, pos_role: posRole } },
  });
}

function showPanel(): { user: UserEvent; done: Mock } {
  const done = vi.fn();
  render(
    <ManagerApprovalPanel
      title="Manager approval needed"
      description="A manager must approve this."
      credentials={credentials}
      onApproved={done}
      onCancel={vi.fn()}
    />,
  );
  return { user: userEvent.setup(), done };
}

interface NewPinCase {
  form: string;
  /** Shows the form with "New PIN" focused; `done` is called once the PIN is saved. */
  open: () => Promise<{ user: UserEvent; done: Mock }>;
}

const newPinForms: NewPinCase[] = [
  {
    form: "Set a PIN for ... at sign-in",
    open: async () => {
      provisions("Cashier");
      const done = vi.fn();
      render(<CashierLogin credentials={credentials} onLoggedIn={done} />);
      const user = userEvent.setup();
      await user.click(await screen.findByRole("button", { name: "+ Add cashier" }));
      await user.type(screen.getByLabelText("Setup code"), "CASH-12345{Enter}");
      expect(await screen.findByText("Set a PIN for Sana")).toBeInTheDocument();
      return { user, done };
    },
  },
  {
    form: "the manager's Set ...'s PIN",
    open: async () => {
      provisions("Manager");
      const shown = showPanel();
      await shown.user.click(await screen.findByRole("button", { name: "Add a manager now" }));
      await shown.user.type(screen.getByLabelText("Setup code"), "MGR1-23456{Enter}");
      expect(await screen.findByText("Set Sana's PIN")).toBeInTheDocument();
      return shown;
    },
  },
];

describe("Enter on the new-PIN forms", () => {
  it.each(newPinForms)("$form: Enter goes on to the confirmation, then saves", async ({ open }) => {
    const { user, done } = await open();
    const newPin = screen.getByLabelText("New PIN (4 to 6 digits)");
    expect(newPin).toHaveFocus();
    await user.keyboard("2468{Enter}");
    expect(screen.getByLabelText("Confirm PIN")).toHaveFocus();
    expect(commandCalls("set_cashier_pin")).toEqual([]);

    await user.keyboard("2468{Enter}");
    await waitFor(() => expect(done).toHaveBeenCalledTimes(1));
    expect(done.mock.calls[0]?.[0]).toMatchObject({ cashierRecordName: "CSH-4", displayName: "Sana" });
    expect(shell.cashiers).toMatchObject([{ cashier_record_name: "CSH-4", pin: "2468" }]);
  });

  it.each(newPinForms)("$form: a PIN too short or too long is told, and nothing is saved", async ({ open }) => {
    const { user, done } = await open();
    await user.keyboard("246{Enter}246{Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent("PIN must be at least 4 digits.");

    // A seventh digit is not dropped silently.
    await user.type(screen.getByLabelText("Confirm PIN"), "1357");
    expect(screen.getByLabelText("Confirm PIN")).toHaveValue("246135");
    expect(screen.getByRole("alert")).toHaveTextContent("PIN must be at most 6 digits.");
    expect(commandCalls("set_cashier_pin")).toEqual([]);
    expect(done).not.toHaveBeenCalled();
  });
});

describe("Enter on the manager approval PIN", () => {
  it.each([
    { typed: "123{Enter}", checked: [], approved: false, told: "PIN must be at least 4 digits." },
    { typed: "1234{Enter}", checked: ["1234"], approved: true },
    { typed: "9999{Enter}", checked: ["9999"], approved: false },
  ])("$typed in a block checks $checked", async ({ typed, checked, approved, told }) => {
    shell.cashiers.push(
      { cashier_record_name: "M1", display_name: "Ayesha", role: "Manager", pos_role: "Manager", pin: "5555" },
      { cashier_record_name: "M2", display_name: "Zara", role: "Manager", pos_role: "Manager", pin: "1234" },
    );
    const { user, done } = showPanel();
    await waitFor(() => expect(screen.getAllByTestId("manager-block")).toHaveLength(2));
    const zara = screen.getAllByTestId("manager-block")[1]!;
    await user.type(within(zara).getByLabelText("PIN of Zara"), typed);
    // Only the block whose field took the Enter is asked.
    await waitFor(() =>
      expect(commandCalls("verify_cashier_pin").map((call) => call.args)).toEqual(
        checked.map((pin) => ({ cashierRecordName: "M2", pin })),
      ),
    );
    if (approved)
      await waitFor(() => expect(done).toHaveBeenCalledWith(expect.objectContaining({ displayName: "Zara" })));
    else expect(done).not.toHaveBeenCalled();
    if (told) expect(screen.getByRole("alert")).toHaveTextContent(told);
  });
});
