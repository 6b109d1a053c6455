// A text field under its label, the two tied together by the field's id.
import type { ComponentProps } from "react";
import { Input } from "./input";
import { Label } from "./label";

export interface LabelledInputProps extends Omit<ComponentProps<"input">, "id" | "onChange"> {
  id: string;
  label: string;
  /** Called with the field's text at every change. */
  onTextChange: (text: string) => void;
}

export function LabelledInput({ id, label, onTextChange, ...input }: LabelledInputProps) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      <Input id={id} onChange={(event) => onTextChange(event.target.value)} {...input} />
    </div>
  );
}
