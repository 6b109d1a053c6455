// The PIN entry of the sign-in: each entry of 4 or more digits is checked as
// it is typed, and refused only once the cashier confirms it or it is full.
import { useRef, useState, type FormEvent } from "react";
import { PIN_CHECK_FAILED_TEXT, PIN_TOO_SHORT_TEXT } from "./access-card";
import { MAX_PIN_LENGTH, MIN_PIN_LENGTH, verifyCashierPin, type LocalCashier } from "./cashiers";

export const INCORRECT_PIN_TEXT = "Incorrect PIN.";

export interface PinSignInNeeds {
  onLoggedIn: (cashier: LocalCashier) => void;
  setError: (text: string | null) => void;
  /** Counts a running check in the screen's busy state, and out again. */
  startWork: () => void;
  endWork: () => void;
}

export function usePinSignIn({ onLoggedIn, setError, startWork, endWork }: PinSignInNeeds) {
  const [pin, setPin] = useState("");
  // The entry as last typed, for answers that arrive after newer digits.
  const currentPin = useRef("");
  // Entries being checked (with how many checks each), and the entry the
  // cashier confirmed as complete.
  const runningChecks = useRef(new Map<string, number>());
  const confirmedPin = useRef<string | null>(null);

  function changePin(next: string) {
    currentPin.current = next;
    confirmedPin.current = null;
    setPin(next);
  }

  /**
   * Checks an entry of 4 or more digits. PINs may have up to 6 digits, so an
   * entry that does not match while typing is kept for the next digit; it is
   * refused only when the cashier confirms it or it cannot grow any more.
   */
  async function verify(cashier: LocalCashier, entry: string) {
    const checks = runningChecks.current;
    checks.set(entry, (checks.get(entry) ?? 0) + 1);
    startWork();
    try {
      if (await verifyCashierPin(cashier.cashierRecordName, entry)) {
        onLoggedIn(cashier);
        return;
      }
      if (currentPin.current !== entry) return; // newer digits have their own check
      if (confirmedPin.current === entry || entry.length >= MAX_PIN_LENGTH) {
        setError(INCORRECT_PIN_TEXT);
        changePin("");
      }
    } catch {
      // The shell could not check it: the entry stays for another try.
      if (currentPin.current === entry) setError(PIN_CHECK_FAILED_TEXT);
    } finally {
      const left = (checks.get(entry) ?? 1) - 1;
      if (left === 0) checks.delete(entry);
      else checks.set(entry, left);
      endWork();
    }
  }

  function typePin(cashier: LocalCashier, next: string) {
    changePin(next);
    setError(null);
    if (next.length >= MIN_PIN_LENGTH) void verify(cashier, next);
  }

  /** "Sign in" or Enter: the entry is meant as the whole PIN. */
  function confirmPinEntry(event: FormEvent, cashier: LocalCashier) {
    event.preventDefault();
    const entry = currentPin.current;
    if (entry.length < MIN_PIN_LENGTH) {
      setError(PIN_TOO_SHORT_TEXT);
      return;
    }
    confirmedPin.current = entry;
    // A check of this entry already running answers for the confirmation.
    if (!runningChecks.current.has(entry)) void verify(cashier, entry);
  }

  return { pin, changePin, typePin, confirmPinEntry };
}
