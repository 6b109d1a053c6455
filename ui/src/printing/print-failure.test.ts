// A failed print in the cashier's words, for each text the shell's printer commands fail with.
import { describe, expect, it } from "vitest";
import { printFailureText } from "./print-failure";

describe("printFailureText", () => {
  it.each([
    ["No printer has been set up for this till yet.", "No printer has been set up for this till yet."],
    [
      "Can't resolve till-printer.local:9100: failed to lookup address information: Name or service not known",
      "The till can't find a printer called till-printer.local:9100. Check the printer's address in the printer settings.",
    ],
    [
      "Can't resolve :9100",
      "The till can't find a printer called :9100. Check the printer's address in the printer settings.",
    ],
    [
      "Can't reach printer at 192.168.1.100:9100: Connection refused (os error 111)",
      "The printer at 192.168.1.100:9100 isn't answering. Check that it is switched on and connected, then try again.",
    ],
    [
      "Can't reach printer at [::1]:9100: connection timed out",
      "The printer at [::1]:9100 isn't answering. Check that it is switched on and connected, then try again.",
    ],
    [
      "Can't write to printer at 10.0.0.7:9100: the printer took nothing for 5 seconds",
      "The printer at 10.0.0.7:9100 stopped taking the receipt. Check its paper and cover, then try again.",
    ],
    [
      "Can't open /dev/usb/lp0: No such device or address (os error 6)",
      "The till can't open the printer at /dev/usb/lp0. Check that it is plugged in, then try again.",
    ],
    ["Broken pipe (os error 32)", "The printer stopped in the middle of the receipt. Check it, then try again."],
    ["failed to write whole buffer", "The printer stopped in the middle of the receipt. Check it, then try again."],
  ])("reads %s", (shellText, text) => {
    expect(printFailureText(shellText)).toBe(text);
  });
});
