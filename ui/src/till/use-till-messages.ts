// The till's two lines of feedback: the refusals that stay until the
// cashier's next entry or the next sale, and the short notice that goes by itself.
import { useCallback, useEffect, useRef, useState } from "react";

export const NOTICE_MS = 1_500;

export interface TillMessages {
  /** Every refusal since they were last cleared, oldest first, each once. */
  errorMessages: readonly string[];
  /** Adds a refusal to those on show; null clears them all. */
  setErrorMessage: (text: string | null) => void;
  notice: string | null;
  /** Shows a notice for a moment; null takes the one on show away. */
  showNotice: (text: string | null) => void;
  /** A mark of the messages on show now, for clearMessagesFrom. */
  markMessages: () => number;
  /** Takes the messages on show away, unless one was shown since `mark`: then they all stay. */
  clearMessagesFrom: (mark: number) => void;
}

const noErrors: readonly string[] = [];

export function useTillMessages(): TillMessages {
  const [errorMessages, setErrorMessages] = useState<readonly string[]>(noErrors);
  const [notice, setNoticeText] = useState<string | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const noticeFrame = useRef<number | undefined>(undefined);
  // Counts the messages shown: a key's hits, drawn after a scan's notice,
  // must not take that notice away.
  const messagesShown = useRef(0);

  // What a notice on show or waiting for its frame has still to do: its
  // drawing and its hiding.
  const cancelNoticeWork = useCallback(() => {
    clearTimeout(noticeTimer.current);
    if (noticeFrame.current !== undefined) cancelAnimationFrame(noticeFrame.current);
    noticeFrame.current = undefined;
  }, []);

  useEffect(() => cancelNoticeWork, [cancelNoticeWork]);

  // A scanner's burst refuses one code after another: each keeps its message.
  const setErrorMessage = useCallback((text: string | null) => {
    if (text !== null) messagesShown.current += 1;
    setErrorMessages((shown) => {
      if (text === null) return shown.length === 0 ? shown : noErrors;
      return shown.includes(text) ? shown : [...shown, text];
    });
  }, []);

  const showNotice = useCallback(
    (text: string | null) => {
      cancelNoticeWork();
      if (text === null) {
        setNoticeText(null);
        return;
      }
      messagesShown.current += 1;
      const show = () => {
        noticeFrame.current = undefined;
        setNoticeText(text);
        noticeTimer.current = setTimeout(() => setNoticeText(null), NOTICE_MS);
      };
      // The notice moves the tiles below it, and the web view paints their
      // whole area again: drawn from the next frame on, the change it tells of
      // (a scan's cart line) is painted first, in a frame of its own. A hidden
      // page has no frames to wait for.
      if (document.hidden) show();
      else noticeFrame.current = requestAnimationFrame(show);
    },
    [cancelNoticeWork],
  );

  const markMessages = useCallback(() => messagesShown.current, []);
  const clearMessagesFrom = useCallback(
    (mark: number) => {
      if (messagesShown.current !== mark) return;
      setErrorMessage(null);
      showNotice(null);
    },
    [setErrorMessage, showNotice],
  );

  return { errorMessages, setErrorMessage, notice, showNotice, markMessages, clearMessagesFrom };
}
