// The till's messages: a clearing asked for before a message was shown
// leaves that message, and everything with it, on show; a notice is drawn
// from the frame after the change it tells of.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useTillMessages, type TillMessages } from "./use-till-messages";

/** Lets the page's next animation frame run, and what it asks React to draw. */
const nextFrame = () => act(() => new Promise<void>((frame) => requestAnimationFrame(() => frame())));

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
  ])("$case", async ({ since, errors, notice }) => {
    const { result } = renderHook(() => useTillMessages());
    act(() => {
      result.current.setErrorMessage('No item found for "X".');
      result.current.showNotice("Added Oil");
    });
    await nextFrame();
    const mark = result.current.markMessages();
    act(() => since(result.current));
    await nextFrame();
    act(() => result.current.clearMessagesFrom(mark));
    expect(result.current.errorMessages).toEqual(errors);
    expect(result.current.notice).toBe(notice);
  });
});

describe("useTillMessages.showNotice", () => {
  it("draws the notice from the next frame, the latest of those asked for before it", async () => {
    const { result } = renderHook(() => useTillMessages());
    act(() => {
      result.current.showNotice("Added Rice × 1");
      result.current.showNotice("Added Oil × 1");
    });
    expect(result.current.notice).toBeNull();
    await nextFrame();
    expect(result.current.notice).toBe("Added Oil × 1");
  });

  it("draws the notice at once on a hidden page, which paints no frames", () => {
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    try {
      const { result } = renderHook(() => useTillMessages());
      act(() => result.current.showNotice("Added Rice × 1"));
      expect(result.current.notice).toBe("Added Rice × 1");
    } finally {
      hidden.mockRestore();
    }
  });

  it("takes away at once, with a notice still waiting for its frame", async () => {
    const { result } = renderHook(() => useTillMessages());
    act(() => result.current.showNotice("Added Rice × 1"));
    await nextFrame();
    act(() => {
      result.current.showNotice("Added Oil × 1");
      result.current.showNotice(null);
    });
    expect(result.current.notice).toBeNull();
    await nextFrame();
    expect(result.current.notice).toBeNull();
  });
});
