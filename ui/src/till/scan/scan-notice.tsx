// What became of a scan made while a screen other than the till's own is on
// show: a line over the screen for a few seconds, whatever has the focus.
import { useCallback, useEffect, useRef, useState } from "react";
import { Alert, AlertDescription } from "@/kit";

export const SCAN_NOTICE_MS = 4_000;

export const scanRefusedText = (code: string) =>
  `Scanned "${code}" was not added: items can't be added on this screen. Finish or close it, then scan again.`;

export function useScanNotice() {
  const [text, setText] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = useCallback((shown: string) => {
    clearTimeout(timer.current);
    setText(shown);
    timer.current = setTimeout(() => setText(null), SCAN_NOTICE_MS);
  }, []);
  return { text, show };
}

export function ScanNotice({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div className="pointer-events-none fixed inset-x-0 top-2 z-50 flex justify-center px-4">
      <Alert role="status" data-testid="scan-notice" className="max-w-md shadow-md">
        <AlertDescription className="text-foreground">{text}</AlertDescription>
      </Alert>
    </div>
  );
}
