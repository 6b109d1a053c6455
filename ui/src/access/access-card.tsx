// Pieces shared by the sign-in screen and the manager approval panel.
import { useRef, type FormEvent, type KeyboardEvent, type ReactNode } from "react";
import { Alert, Button, Input, Label } from "@/kit";
import { MAX_PIN_LENGTH, MIN_PIN_LENGTH } from "./cashiers";
import { PinInput } from "./pin-input";
import { PinKeypad } from "./pin-keypad";

/** The PIN rule, as every screen and the demo's guide tell it. */
export const PIN_LENGTH_RULE = `${MIN_PIN_LENGTH} to ${MAX_PIN_LENGTH} digits`;
export const NEW_PIN_LABEL = `New PIN (${PIN_LENGTH_RULE})`;
export const PIN_TOO_SHORT_TEXT = `PIN must be at least ${MIN_PIN_LENGTH} digits.`;
export const PIN_TOO_LONG_TEXT = `PIN must be at most ${MAX_PIN_LENGTH} digits.`;

/** The destructive alert holding only the text, when there is one. */
export function ErrorAlert({ text }: { text: string | null }) {
  if (text === null) return null;
  return <Alert variant="destructive">{text}</Alert>;
}

export interface CodeFormProps {
  label: string;
  inputId?: string;
  placeholder?: string;
  value: string;
  onChange: (code: string) => void;
  onSubmit: () => void;
  busy: boolean;
  error: string | null;
  /** Buttons after "Continue", inside the form (e.g. "Back"). */
  children?: ReactNode;
}

/** A setup or reset code: one field, focused on show, and "Continue". */
export function CodeForm({
  label,
  inputId,
  placeholder,
  value,
  onChange,
  onSubmit,
  busy,
  error,
  children,
}: CodeFormProps) {
  function submit(event: FormEvent) {
    event.preventDefault();
    if (value.trim() === "") return;
    onSubmit();
  }
  const fieldId = inputId ?? "setup-code";
  return (
    <form className="flex flex-col gap-4" onSubmit={submit}>
      <div className="flex flex-col gap-2">
        <Label htmlFor={fieldId}>{label}</Label>
        <Input
          id={fieldId}
          autoFocus
          autoCapitalize="characters"
          autoComplete="off"
          placeholder={placeholder}
          value={value}
          disabled={busy}
          onChange={(event) => onChange(event.target.value)}
        />
      </div>
      <ErrorAlert text={error} />
      <Button type="submit" disabled={busy || value.trim() === ""}>
        {busy ? "Checking..." : "Continue"}
      </Button>
      {children}
    </form>
  );
}

export interface NewPinFieldsProps {
  newPin: string;
  onNewPinChange: (pin: string) => void;
  confirmPin: string;
  onConfirmPinChange: (pin: string) => void;
  /** Told when more digits were typed than a PIN can have. */
  onTooLong: () => void;
}

/**
 * "New PIN" and "Confirm PIN", each a field over a keypad. Enter in the
 * first field goes on to the second; Enter in the second submits the form.
 */
export function NewPinFields({ newPin, onNewPinChange, confirmPin, onConfirmPinChange, onTooLong }: NewPinFieldsProps) {
  const confirmField = useRef<HTMLInputElement>(null);
  function goToConfirm(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key !== "Enter") return;
    event.preventDefault();
    confirmField.current?.focus();
  }
  return (
    <>
      <div className="flex flex-col gap-2">
        <Label htmlFor="new-pin">{NEW_PIN_LABEL}</Label>
        <PinInput
          id="new-pin"
          autoFocus
          value={newPin}
          onChange={onNewPinChange}
          onKeyDown={goToConfirm}
          onTooLong={onTooLong}
        />
        <PinKeypad value={newPin} onChange={onNewPinChange} />
      </div>
      <div className="flex flex-col gap-2">
        <Label htmlFor="confirm-pin">Confirm PIN</Label>
        <PinInput
          ref={confirmField}
          id="confirm-pin"
          value={confirmPin}
          onChange={onConfirmPinChange}
          onTooLong={onTooLong}
        />
        <PinKeypad value={confirmPin} onChange={onConfirmPinChange} />
      </div>
    </>
  );
}

export interface NewPinFormProps extends NewPinFieldsProps {
  error: string | null;
  busy: boolean;
  /** The save button's text while not busy. */
  saveLabel: string;
  /** Checks the entries (`newPinProblem`) and saves them. */
  onSave: () => void;
}

/**
 * The two PIN fields, the error and the save button as one form: Enter in
 * the confirmation presses the button. The button is held only while a save
 * runs, so entries that can't be saved are told why instead.
 */
export function NewPinForm({ error, busy, saveLabel, onSave, ...fields }: NewPinFormProps) {
  function submit(event: FormEvent) {
    event.preventDefault();
    if (!busy) onSave();
  }
  return (
    <form className="flex flex-col gap-4" onSubmit={submit}>
      <NewPinFields {...fields} />
      <ErrorAlert text={error} />
      <Button type="submit" disabled={busy}>
        {busy ? "Saving..." : saveLabel}
      </Button>
    </form>
  );
}

// When the till's own PIN store fails (an unreadable file, a full disk), the
// screen says so instead of waiting silently for a PIN that can never work.
export const PIN_CHECK_FAILED_TEXT =
  "This till couldn't check the PIN just now. Try again; if it keeps happening, call support.";
export const PIN_SAVE_FAILED_TEXT =
  "This till couldn't save the PIN just now. Try again; if it keeps happening, call support.";
export const PINS_DIFFER_TEXT = "PINs don't match.";

/** Why a new PIN cannot be saved, or null when it can; the fields never hold more digits than a PIN has. */
export function newPinProblem(newPin: string, confirmPin: string): string | null {
  if (newPin.length < MIN_PIN_LENGTH) return PIN_TOO_SHORT_TEXT;
  if (newPin !== confirmPin) return PINS_DIFFER_TEXT;
  return null;
}
