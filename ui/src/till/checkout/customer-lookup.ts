// Looks the typed phone up on the server once the cashier pauses typing.
import { useEffect, useState } from "react";
import { searchCustomers, type ApiCredentials, type CustomerMatch } from "@/api";

export const LOOKUP_PAUSE_MS = 300;
export const LOOKUP_MIN_LENGTH = 6;

function digitsOf(text: string): string {
  return text.replace(/\D/g, "");
}

function isMatch(entry: unknown): entry is CustomerMatch {
  return typeof entry === "object" && entry !== null && typeof (entry as CustomerMatch).customer_name === "string";
}

/**
 * The customer whose phone is the phone typed, digits compared (so
 * "0300-1234567" is "03001234567"), or null. The server also answers
 * customers whose number merely contains what was typed; the sale carries the
 * typed phone, so any of those would be a new customer on the server. An
 * answer that is not a list of matches counts as no customer found.
 */
export function customerWithPhone(answer: unknown, phone: string): CustomerMatch | null {
  const typed = digitsOf(phone);
  if (typed === "" || !Array.isArray(answer)) return null;
  const entries: unknown[] = answer;
  return (
    entries
      .filter(isMatch)
      .find((entry) => typeof entry.mobile_no === "string" && digitsOf(entry.mobile_no) === typed) ?? null
  );
}

/**
 * What the latest look-up of the typed phone found: the customer with that
 * phone, none, or nothing known because the server could not be asked (no
 * connection, a refusal, an answer that can't be read).
 */
export type CustomerLookup = { kind: "none" } | { kind: "found"; customer: CustomerMatch } | { kind: "unchecked" };

const NOTHING_FOUND: CustomerLookup = { kind: "none" };

function lookupOf(answer: unknown, phone: string): CustomerLookup {
  if (!Array.isArray(answer)) return { kind: "unchecked" };
  const customer = customerWithPhone(answer, phone);
  return customer ? { kind: "found", customer } : NOTHING_FOUND;
}

/**
 * What the latest look-up found for the phone typed. Every change of the phone
 * or the credentials cancels a waiting look-up; a look-up already sent is not
 * cancelled, but its answer is dropped once a later change has come in, so
 * an old answer never replaces the customer of the number now typed.
 */
export function useCustomerLookup(credentials: ApiCredentials, phone: string): CustomerLookup {
  const [lookup, setLookup] = useState<CustomerLookup>(NOTHING_FOUND);
  // Keyed by value: a till that hands over an equal credentials object at
  // every drawing must not keep cancelling the look-up.
  const { apiKey, apiSecret } = credentials;
  // Too short a phone has no customer, straight away rather than after a look-up.
  if (phone.trim().length < LOOKUP_MIN_LENGTH && lookup !== NOTHING_FOUND) setLookup(NOTHING_FOUND);

  useEffect(() => {
    const query = phone.trim();
    if (query.length < LOOKUP_MIN_LENGTH) return;
    // Cleared by the next change or by leaving the screen: a late answer then counts for nothing.
    let latest = true;
    const timer = setTimeout(() => {
      searchCustomers({ apiKey, apiSecret }, query).then(
        (matches) => {
          if (latest) setLookup(lookupOf(matches, query));
        },
        () => {
          if (latest) setLookup({ kind: "unchecked" });
        },
      );
    }, LOOKUP_PAUSE_MS);
    return () => {
      clearTimeout(timer);
      latest = false;
    };
  }, [apiKey, apiSecret, phone]);

  return lookup;
}
