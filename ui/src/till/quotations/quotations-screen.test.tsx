// The quotation search against the business-server test double: its pause
// after typing, its failures, and choosing a quotation with the keys.
import "@testing-library/jest-dom/vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setApiBaseUrl } from "@/api";
import { withShell } from "@/data/testing";
import { shellBinaryBuilt } from "@/shell/testing/stdio-shell";
import { testCredentials, UNREACHABLE_URL } from "@/till/returns/testing";
import { startFakeServer, type FakeServer } from "../../../../tests/fake-server/server.mjs";
import { QUOTATION_SEARCH_DELAY_MS, QuotationsScreen } from ".";

beforeAll(() => {
  Element.prototype.scrollIntoView ??= () => {};
});

describe.skipIf(!shellBinaryBuilt())("QuotationsScreen", () => {
  withShell();
  let server: FakeServer;
  const onLoad = vi.fn();
  const onClose = vi.fn();

  beforeAll(async () => {
    server = await startFakeServer();
  });
  afterAll(async () => {
    await server.stop();
    setApiBaseUrl("http://127.0.0.1:8000");
  });
  beforeEach(() => {
    server.reset();
    setApiBaseUrl(server.url);
    onLoad.mockReset();
    onClose.mockReset();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const searches = () => server.requests("quotation.find_open_quotations").map((request) => request.body);
  const cardNames = () =>
    screen.queryAllByTestId("quotation").map((card) => card.querySelector("[data-slot=card-description]")?.textContent);

  function show(cartHasItems = false) {
    render(
      <QuotationsScreen
        credentials={testCredentials}
        cartHasItems={cartHasItems}
        currency={null}
        onLoad={onLoad}
        onClose={onClose}
      />,
    );
  }

  it("searches once at the start, then only after a 250 ms pause in typing", async () => {
    show();
    await waitFor(() => expect(cardNames()).toEqual(["SAL-QTN-0001 · valid until 2099-12-31", "SAL-QTN-0002"]));
    expect(searches()).toEqual([{}]);
    expect(screen.queryByText(/^The cart already has items/)).not.toBeInTheDocument();
    // Without a currency code the amount stands alone.
    expect(screen.getAllByTestId("quotation")[0]).toHaveTextContent("3700.00");

    // Fake timers only bound the pause; the search itself goes to the server.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const field = screen.getByPlaceholderText("Search by name or phone...");
    fireEvent.change(field, { target: { value: "033" } });
    act(() => vi.advanceTimersByTime(QUOTATION_SEARCH_DELAY_MS - 1));
    fireEvent.change(field, { target: { value: "033 " } });
    act(() => vi.advanceTimersByTime(QUOTATION_SEARCH_DELAY_MS - 1));
    expect(searches()).toEqual([{}]);
    act(() => vi.advanceTimersByTime(1));
    vi.useRealTimers();

    await waitFor(() => expect(cardNames()).toEqual(["SAL-QTN-0002"]));
    // Sent as typed, blanks and all.
    expect(searches()).toEqual([{}, { search: "033 " }]);
  });

  it("a failed search shows why and keeps the list; a later search clears the message", async () => {
    show(true);
    expect(screen.getByText(/^The cart already has items in it\. Loading a quotation replaces it/)).toBeInTheDocument();
    await waitFor(() => expect(cardNames()).toHaveLength(2));
    const user = userEvent.setup();
    const field = screen.getByPlaceholderText("Search by name or phone...");

    server.refuse("quotation.find_open_quotations", "Not permitted", { times: 1 });
    await user.type(field, "H");
    expect(await screen.findByText("Not permitted")).toBeInTheDocument();
    expect(cardNames()).toHaveLength(2);

    setApiBaseUrl(UNREACHABLE_URL);
    await user.type(field, "a");
    expect(await screen.findByText("Couldn't reach the server.")).toBeInTheDocument();

    setApiBaseUrl(server.url);
    await user.type(field, "mza");
    await waitFor(() => expect(cardNames()).toEqual(["SAL-QTN-0001 · valid until 2099-12-31"]));
    expect(screen.queryByText("Couldn't reach the server.")).not.toBeInTheDocument();

    await user.clear(field);
    await user.type(field, "nobody");
    expect(await screen.findByText("No open quotations found.")).toBeInTheDocument();
  });

  it("arrow keys move the highlight, Enter loads it once, then the screen closes", async () => {
    show();
    await waitFor(() => expect(cardNames()).toHaveLength(2));
    const user = userEvent.setup();
    const field = screen.getByPlaceholderText("Search by name or phone...");
    const highlighted = () => screen.getAllByTestId("quotation").map((card) => card.dataset.highlighted);
    expect(highlighted()).toEqual(["true", "false"]);
    await user.type(field, "{ArrowRight}{ArrowDown}");
    expect(highlighted()).toEqual(["false", "true"]);
    await user.type(field, "{ArrowUp}{ArrowLeft}");
    expect(highlighted()).toEqual(["true", "false"]);
    await user.type(field, "{ArrowDown}{Enter}");
    await waitFor(() => expect(onClose).toHaveBeenCalledOnce());
    expect(onLoad).toHaveBeenCalledOnce();
    expect(onLoad.mock.calls[0]![0]).toMatchObject({ name: "SAL-QTN-0002" });
  });

  it("a load that fails keeps the screen open", async () => {
    onLoad.mockRejectedValueOnce("database is locked");
    show();
    await waitFor(() => expect(cardNames()).toHaveLength(2));
    const user = userEvent.setup();
    await user.click(screen.getAllByRole("button", { name: "Load into cart" })[0]!);
    expect(onLoad).toHaveBeenCalledOnce();
    expect(onClose).not.toHaveBeenCalled();
    await user.click(screen.getAllByRole("button", { name: "Close" })[0]!);
    expect(onClose).toHaveBeenCalledOnce();
  });
});
