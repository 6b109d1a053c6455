// An on-screen digit pad for entering a PIN by touch or mouse.
import { DeleteIcon } from "lucide-react";
import { Button } from "@/kit";
import { mergeClassNames } from "@/kit/merge-class-names";
import { MAX_PIN_LENGTH } from "./cashiers";

export interface PinKeypadProps {
  value: string;
  onChange: (pin: string) => void;
  maxLength?: number;
  className?: string;
}

const digitRows = [
  ["1", "2", "3"],
  ["4", "5", "6"],
  ["7", "8", "9"],
];

/** On-screen digits for a touch screen; the backspace key is never disabled. */
export function PinKeypad({ value, onChange, maxLength = MAX_PIN_LENGTH, className }: PinKeypadProps) {
  const full = value.length >= maxLength;
  const digitKey = (digit: string) => (
    <Button
      key={digit}
      type="button"
      variant="outline"
      size="lg"
      disabled={full}
      onClick={() => onChange(value + digit)}
    >
      {digit}
    </Button>
  );
  return (
    <div data-slot="pin-keypad" className={mergeClassNames("grid grid-cols-3 gap-2", className)}>
      {digitRows.flat().map(digitKey)}
      <span aria-hidden="true" />
      {digitKey("0")}
      <Button
        type="button"
        variant="outline"
        size="lg"
        aria-label="Backspace"
        onClick={() => onChange(value.slice(0, -1))}
      >
        <DeleteIcon />
      </Button>
    </div>
  );
}
