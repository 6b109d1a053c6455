import "@testing-library/jest-dom/vitest";
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SearchField } from "./search-field";

const attach = () => {};
const noKeys = () => {};

/** The field beside a counter that draws its parent again on demand. */
function Screen({ onText }: { onText: (text: string) => void }) {
  const [drawings, setDrawings] = useState(0);
  return (
    <>
      <SearchField attach={attach} onText={onText} onKeyDown={noKeys} />
      <button onClick={() => setDrawings(drawings + 1)}>draw {drawings}</button>
    </>
  );
}

afterEach(cleanup);

describe("SearchField", () => {
  it("hands over the text after each key, and after text put in by script as typing does", async () => {
    const onText = vi.fn();
    render(<Screen onText={onText} />);
    const field = screen.getByRole<HTMLInputElement>("textbox", { name: "Search" });
    await userEvent.type(field, "tea");
    expect(onText.mock.calls.map(([text]) => text)).toEqual(["t", "te", "tea"]);
    field.value = "";
    field.dispatchEvent(new Event("input", { bubbles: true }));
    expect(onText).toHaveBeenLastCalledWith("");
  });

  it("writes none of the field's attributes while keys are typed or the screen around it is drawn again", async () => {
    render(<Screen onText={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Search" });
    const written: (string | null)[] = [];
    const observer = new MutationObserver((records) => written.push(...records.map((r) => r.attributeName)));
    observer.observe(field, { attributes: true });
    await userEvent.type(field, "8964");
    await userEvent.click(screen.getByRole("button", { name: "draw 0" }));
    await userEvent.click(screen.getByRole("button", { name: "draw 1" }));
    expect(screen.getByRole("button", { name: "draw 2" })).toBeInTheDocument();
    observer.disconnect();
    expect(written).toEqual([]);
  });

  it("lets go of the field once it leaves the page", () => {
    const attached = vi.fn();
    const { unmount } = render(<SearchField attach={attached} onText={() => {}} onKeyDown={noKeys} />);
    expect(attached).toHaveBeenLastCalledWith(expect.any(HTMLInputElement));
    unmount();
    expect(attached).toHaveBeenLastCalledWith(null);
  });
});
