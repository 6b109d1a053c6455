// The till's two lines of feedback: the error that stays until the next entry,
// and the short notice that goes by itself.
import { useCallback, useEffect, useRef, useState } from "react";

export const NOTICE_MS = 1_500;

export interface TillMessages {
  errorMessage: string | null;
  setErrorMessage: (text: string | null) => void;
  notice: string | null;
  /** Shows a notice for a moment; null takes the one on show away. */
  showNotice: (text: string | null) => void;
}

export function useTillMessages(): TillMessages {
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [notice, setNoticeText] = useState<string | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(noticeTimer.current), []);

  const showNotice = useCallback((text: string | null) => {
    clearTimeout(noticeTimer.current);
    setNoticeText(text);
    if (text !== null) noticeTimer.current = setTimeout(() => setNoticeText(null), NOTICE_MS);
  }, []);

  return { errorMessage, setErrorMessage, notice, showNotice };
}
