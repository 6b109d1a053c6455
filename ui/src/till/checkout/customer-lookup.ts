// Looks the typed phone up on the server once the cashier pauses typing.
import { useEffect, useRef, useState } from "react";
import { searchCustomers, type ApiCredentials, type CustomerMatch } from "@/api";

export const LOOKUP_PAUSE_MS = 300;
export const LOOKUP_MIN_LENGTH = 6;

/** An answer that is not a list of matches counts as no customer found. */
function firstMatch(answer: unknown): CustomerMatch | null {
  const first: unknown = Array.isArray(answer) ? answer[0] : undefined;
  return typeof first === "object" && first !== null && typeof (first as CustomerMatch).customer_name === "string"
    ? (first as CustomerMatch)
    : null;
}

/**
 * The first match of the latest look-up, or null. Every change of the phone
 * or the credentials cancels a waiting look-up; a look-up already sent is not
 * cancelled, but its answer is dropped once a later change has come in, so
 * an old answer never replaces the customer of the number now typed.
 */
export function useCustomerLookup(credentials: ApiCredentials, phone: string): CustomerMatch | null {
  const [found, setFound] = useState<CustomerMatch | null>(null);
  const generation = useRef(0);
  // Keyed by value: a till that hands over an equal credentials object at
  // every drawing must not keep cancelling the look-up.
  const { apiKey, apiSecret } = credentials;

  useEffect(() => {
    const mine = ++generation.current;
    const query = phone.trim();
    if (query.length < LOOKUP_MIN_LENGTH) {
      setFound(null);
      return;
    }
    const timer = setTimeout(() => {
      searchCustomers({ apiKey, apiSecret }, query).then(
        (matches) => {
          if (generation.current === mine) setFound(firstMatch(matches));
        },
        () => {
          if (generation.current === mine) setFound(null);
        },
      );
    }, LOOKUP_PAUSE_MS);
    return () => {
      clearTimeout(timer);
      // Leaving the screen also makes a late answer count for nothing.
      generation.current++;
    };
  }, [apiKey, apiSecret, phone]);

  return found;
}
