// Text put into a field from the page's own script, as cheaply as a key.

/** A field that holds text a key or a scan may have typed into. */
export type TextField = HTMLInputElement | HTMLTextAreaElement;

/**
 * Runs `write`, which replaces `field`'s text, with the caret taken out of
 * the text meanwhile; the caret then stands after the new text. The web
 * view paints its whole window again when the text under a caret is
 * replaced, while a key's new text costs only the field. The focus stays
 * where it is and no event is sent.
 */
export function replaceFieldText(field: TextField, write: () => void): void {
  const focused = field.ownerDocument.activeElement === field;
  if (focused) field.ownerDocument.getSelection()?.removeAllRanges();
  write();
  if (!focused) return;
  const end = field.value.length;
  try {
    field.setSelectionRange(end, end);
  } catch {
    // A field whose type has no selection keeps no caret to put back.
  }
}

/** Puts `text` into `field` (no change event), the caret after it. */
export function putFieldText(field: TextField, text: string): void {
  if (field.value === text) return;
  replaceFieldText(field, () => {
    field.value = text;
  });
}
