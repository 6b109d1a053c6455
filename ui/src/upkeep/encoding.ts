// The backup's transport form: the payload text as UTF-8, one gzip member,
// then standard Base64 with padding and no line breaks.

/** Compresses bytes into one gzip member with the web view's own compressor. */
export async function gzip(bytes: Uint8Array): Promise<Uint8Array> {
  const stream = new CompressionStream("gzip");
  const writer = stream.writable.getWriter();
  // Written and closed without waiting: the reader below drains the stream,
  // which is what lets the writes complete.
  const written = writer.write(bytes as Uint8Array<ArrayBuffer>).then(() => writer.close());
  const chunks: Uint8Array[] = [];
  const reader = stream.readable.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
  }
  await written;
  const joined = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.length, 0));
  let offset = 0;
  for (const chunk of chunks) {
    joined.set(chunk, offset);
    offset += chunk.length;
  }
  return joined;
}

// Characters made per String.fromCharCode call: large enough to be quick,
// small enough to stay far below the engine's argument limit.
const SLICE_BYTES = 32_768;

/** Standard Base64 of the bytes, "=" padded, on one line. */
export function toBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let start = 0; start < bytes.length; start += SLICE_BYTES) {
    parts.push(String.fromCharCode(...bytes.subarray(start, start + SLICE_BYTES)));
  }
  return btoa(parts.join(""));
}

/** The payload text as the server takes it: UTF-8, gzip, Base64. */
export async function encodeBackupPayload(text: string): Promise<string> {
  return toBase64(await gzip(new TextEncoder().encode(text)));
}
