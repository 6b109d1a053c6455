// The activation code a manager copies from the manager app: standard Base64
// of a JSON object {u: server address, c: the code proper}.

export interface ActivationCodePayload {
  serverUrl: string;
  activationCode: string;
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** The bytes of standard Base64 read one character per byte, or null. */
function decodeBase64Latin1(text: string): string | null {
  const compact = text.replace(/[\t\n\f\r ]+/g, "");
  if (!BASE64.test(compact)) return null;
  const unpadded = compact.replace(/=+$/, "");
  if (unpadded.length % 4 === 1) return null;
  // With padding, it must complete the last group exactly.
  if (compact.length !== unpadded.length && compact.length % 4 !== 0) return null;
  try {
    return atob(unpadded);
  } catch {
    return null;
  }
}

function nonEmptyString(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

/** The server address and code, or null for anything malformed. Never throws. */
export function parseActivationCode(text: string): ActivationCodePayload | null {
  const decoded = decodeBase64Latin1(text.trim());
  if (decoded === null) return null;
  let payload: unknown;
  try {
    payload = JSON.parse(decoded);
  } catch {
    return null;
  }
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const { u, c } = payload as Record<string, unknown>;
  if (!nonEmptyString(u) || !nonEmptyString(c)) return null;
  return { serverUrl: u, activationCode: c };
}
