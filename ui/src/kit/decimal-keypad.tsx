// An on-screen pad for amounts: digits, one decimal point and erase.
import { Button } from "./button";

const backKey = "\u232B";
const keys = ["1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "0", backKey] as const;

export type DecimalKeypadProps = { value: string; onChange: (value: string) => void };

// Stateless on-screen keys for an amount field; type "button" keeps them from
// submitting a surrounding form.
export function DecimalKeypad({ value, onChange }: DecimalKeypadProps) {
  const press = (key: string) => {
    if (key === backKey) onChange(value.slice(0, -1));
    else if (key !== "." || !value.includes(".")) onChange(value + key);
  };
  return (
    <div className="grid grid-cols-3 gap-2">
      {keys.map((key) => (
        <Button key={key} type="button" variant="outline" onClick={() => press(key)}>
          {key}
        </Button>
      ))}
    </div>
  );
}
