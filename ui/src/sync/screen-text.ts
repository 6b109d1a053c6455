/** A stored UTC time as a local date and time in the page's default locale format. */
export function localDateTime(iso: string): string {
  return new Date(iso).toLocaleString();
}

/** The cashier's words when the server answered but the till could not keep the answer. */
export function unsavedAnswerText(storageFailure: string): string {
  return `Couldn't save the server's answer - the record stays waiting to sync. ${storageFailure}`;
}
