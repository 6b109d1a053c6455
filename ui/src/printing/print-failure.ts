// A failed print as the cashier at the counter reads it: what happened to the
// printer and what to do, not the system's error text the shell reports.
import { failureText } from "@/api";

/** The shell's own texts name the address or path the printer was tried at. */
const SHELL_TEXTS: ReadonlyArray<[RegExp, (where: string) => string]> = [
  [
    /^Can't resolve (.*?)(?:: .*)?$/s,
    (where) => `The till can't find a printer called ${where}. Check the printer's address in the printer settings.`,
  ],
  [
    /^Can't reach printer at (.*?): .*$/s,
    (where) => `The printer at ${where} isn't answering. Check that it is switched on and connected, then try again.`,
  ],
  [
    /^Can't write to printer at (.*?): .*$/s,
    (where) => `The printer at ${where} stopped taking the receipt. Check its paper and cover, then try again.`,
  ],
  [
    /^Can't open (.*?): .*$/s,
    (where) => `The till can't open the printer at ${where}. Check that it is plugged in, then try again.`,
  ],
];

const NO_PRINTER = "No printer has been set up for this till yet.";

/** The cashier's words for a failed print command. */
export function printFailureText(failure: unknown): string {
  const text = failureText(failure);
  if (text === NO_PRINTER) return text;
  for (const [pattern, words] of SHELL_TEXTS) {
    const match = pattern.exec(text);
    if (match) return words(match[1] ?? "");
  }
  // A connection that broke while the receipt was going out.
  return "The printer stopped in the middle of the receipt. Check it, then try again.";
}
