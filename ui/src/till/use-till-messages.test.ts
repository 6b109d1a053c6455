// The till's messages: a clearing asked for before a message was shown
// leaves that message, and everything with it, on show.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useTillMessages, type TillMessages } from "./use-till-messages";

describe("useTillMessages.clearMessagesFrom", () => {
  it.each([
    { case: "nothing shown since the mark", since: () => {}, errors: [], notice: null },
    {
      case: "a notice shown since the mark",
      since: (m: TillMessages) => m.showNotice("Added Rice × 1"),
      errors: ['No item found for "X".'],
      notice: "Added Rice × 1",
    },
    {
      case: "the same notice shown again since the mark",
      since: (m: TillMessages) => m.showNotice("Added Oil"),
      errors: ['No item found for "X".'],
      notice: "Added Oil",
    },
    {
      case: "a refusal shown since the mark",
      since: (m: TillMessages) => m.setErrorMessage("Only 2 of Oil left in stock."),
      errors: ['No item found for "X".', "Only 2 of Oil left in stock."],
      notice: "Added Oil",
    },
  ])("$case", ({ since, errors, notice }) => {
    const { result } = renderHook(() => useTillMessages());
    act(() => {
      result.current.setErrorMessage('No item found for "X".');
      result.current.showNotice("Added Oil");
    });
    const mark = result.current.markMessages();
    act(() => since(result.current));
    act(() => result.current.clearMessagesFrom(mark));
    expect(result.current.errorMessages).toEqual(errors);
    expect(result.current.notice).toBe(notice);
  });
});
