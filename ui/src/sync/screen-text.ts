/** A stored UTC time as a local date and time in the page's default locale format. */
export function localDateTime(iso: string): string {
  return new Date(iso).toLocaleString();
}
