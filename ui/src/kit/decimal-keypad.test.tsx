import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DecimalKeypad } from "./decimal-keypad";

afterEach(cleanup);

function Bound({ initial = "", onChange }: { initial?: string; onChange?: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <>
      <output data-testid="value">{value}</output>
      <DecimalKeypad
        value={value}
        onChange={(next) => {
          onChange?.(next);
          setValue(next);
        }}
      />
    </>
  );
}

describe("DecimalKeypad", () => {
  it("shows twelve outline buttons in order, each of type button", () => {
    render(<DecimalKeypad value="" onChange={() => {}} />);
    const keys = screen.getAllByRole("button");
    expect(keys.map((key) => key.textContent)).toEqual([
      "1",
      "2",
      "3",
      "4",
      "5",
      "6",
      "7",
      "8",
      "9",
      ".",
      "0",
      "\u232B",
    ]);
    for (const key of keys) {
      expect(key).toHaveAttribute("type", "button");
      expect(key).toHaveAttribute("data-variant", "outline");
      expect(key).toHaveAttribute("data-size", "default");
    }
  });

  it("types an amount and edits it with the back key", async () => {
    const user = userEvent.setup();
    render(<Bound />);
    for (const key of ["0", "0", "1", ".", "5", ".", "0", "\u232B", "9"]) {
      await user.click(screen.getByRole("button", { name: key }));
    }
    // No leading-zero rule, second "." ignored, back key removes the last character.
    expect(screen.getByTestId("value")).toHaveTextContent("001.59");
  });

  it.each<[string, string, string | null]>([
    ["12", "7", "127"],
    ["", ".", "."],
    ["12", ".", "12."],
    ["1.5", ".", null], // unchanged: onChange is not called
    ["12.", ".", null],
    ["12.", "\u232B", "12"],
    ["", "\u232B", ""], // back key on an empty value gives the empty text
    ["9.999999", "9", "9.9999999"], // no decimals limit
  ])("value %j, key %j calls onChange with %j", async (value, key, expected) => {
    const onChange = vi.fn();
    render(<DecimalKeypad value={value} onChange={onChange} />);
    await userEvent.click(screen.getByRole("button", { name: key }));
    if (expected === null) expect(onChange).not.toHaveBeenCalled();
    else expect(onChange).toHaveBeenCalledExactlyOnceWith(expected);
  });

  it("never submits a surrounding form", async () => {
    const onSubmit = vi.fn((event: SubmitEvent) => event.preventDefault());
    const { container } = render(
      <form>
        <Bound />
      </form>,
    );
    container.querySelector("form")!.addEventListener("submit", onSubmit);
    for (const key of ["1", ".", "\u232B"]) {
      await userEvent.click(screen.getByRole("button", { name: key }));
    }
    expect(onSubmit).not.toHaveBeenCalled();
  });
});
