// A masked PIN field that keeps only digits, up to the PIN's length.
import type { CSSProperties, KeyboardEventHandler, Ref } from "react";
import { Input } from "@/kit";
import { MAX_PIN_LENGTH } from "./cashiers";

export interface PinInputProps {
  value: string;
  onChange: (pin: string) => void;
  maxLength?: number;
  className?: string;
  style?: CSSProperties;
  autoFocus?: boolean;
  id?: string;
  disabled?: boolean;
  "aria-label"?: string;
  ref?: Ref<HTMLInputElement>;
  onKeyDown?: KeyboardEventHandler<HTMLInputElement>;
  /** Told when more digits were typed or pasted than a PIN can have; the field keeps the first ones. */
  onTooLong?: () => void;
}

/** Digits only, cut to the maximum length. */
export function sanitizePin(text: string, maxLength: number = MAX_PIN_LENGTH): string {
  return text.replace(/[^0-9]/g, "").slice(0, maxLength);
}

/** A masked PIN field that keeps only digits, and says when too many were typed. */
export function PinInput({
  value,
  onChange,
  maxLength = MAX_PIN_LENGTH,
  className,
  onTooLong,
  ...rest
}: PinInputProps) {
  return (
    <Input
      type="password"
      inputMode="numeric"
      autoComplete="off"
      value={value}
      onChange={(event) => {
        const digits = sanitizePin(event.target.value, Number.MAX_SAFE_INTEGER);
        const kept = digits.slice(0, maxLength);
        if (digits.length > maxLength) onTooLong?.();
        if (kept !== value) onChange(kept);
      }}
      className={className}
      {...rest}
    />
  );
}
