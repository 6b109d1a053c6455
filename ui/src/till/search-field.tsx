// The till's search field: typed and scanned text reaches the search as the
// field's own input events, and the field is never drawn again by React, so
// a key costs the page about what it costs a plain input.
import { memo, useCallback, type KeyboardEvent } from "react";
import { Input } from "@/kit";

export interface SearchFieldProps {
  /** Called with the field once it is in the page, and with null once it goes. */
  attach: (field: HTMLInputElement | null) => void;
  /** The field's text after each change, typed, or put in by the scan router. */
  onText: (text: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void;
}

/** Give it callbacks that stay the same from one drawing to the next: then it is drawn once. */
export const SearchField = memo(function SearchField({ attach, onText, onKeyDown }: SearchFieldProps) {
  const attachListening = useCallback(
    (field: HTMLInputElement | null) => {
      attach(field);
      if (!field) return;
      // The field's own listeners, which keep its input and change events
      // from React's: React would otherwise write the field's attributes
      // back after each (its "name" twice), though the field holds its own
      // text. The change as the field loses the focus tells nothing new.
      const typed = (event: Event) => {
        event.stopPropagation();
        onText(field.value);
      };
      const changed = (event: Event) => event.stopPropagation();
      field.addEventListener("input", typed);
      field.addEventListener("change", changed);
      return () => {
        field.removeEventListener("input", typed);
        field.removeEventListener("change", changed);
        attach(null);
      };
    },
    [attach, onText],
  );
  return (
    <Input
      ref={attachListening}
      aria-label="Search"
      className="[contain:size_layout_style]"
      placeholder="Scan, or type a code (e.g. 3*SKU010 for qty 3)..."
      onKeyDown={onKeyDown}
    />
  );
});
