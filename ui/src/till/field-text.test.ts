// A field's text put from script: the focus, the caret and no events.
import { afterEach, describe, expect, it } from "vitest";
import { putFieldText, replaceFieldText } from "./field-text";

function fieldWith(text: string): { field: HTMLInputElement; events: string[] } {
  const field = document.createElement("input");
  field.value = text;
  document.body.appendChild(field);
  const events: string[] = [];
  for (const type of ["focus", "blur", "focusin", "focusout", "input", "change"]) {
    field.addEventListener(type, () => events.push(type));
  }
  return { field, events };
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("putFieldText", () => {
  it.each([
    { case: "a focused field keeps the focus", focused: true, before: "8", after: "" },
    { case: "a focused field takes a longer text", focused: true, before: "", after: "3*SKU010" },
    { case: "a field without the focus does not take it", focused: false, before: "rice", after: "oil" },
  ])("$case, the caret after the text, with no event sent", ({ focused, before, after }) => {
    const { field, events } = fieldWith(before);
    const other = document.createElement("button");
    document.body.appendChild(other);
    (focused ? field : other).focus();
    events.length = 0;

    putFieldText(field, after);

    expect(field.value).toBe(after);
    expect(document.activeElement).toBe(focused ? field : other);
    if (focused) expect([field.selectionStart, field.selectionEnd]).toEqual([after.length, after.length]);
    expect(events).toEqual([]);
  });

  it("leaves the caret and a selection where they are when the text is already on show", () => {
    const { field } = fieldWith("sugar");
    field.focus();
    field.setSelectionRange(1, 3);
    putFieldText(field, "sugar");
    expect([field.selectionStart, field.selectionEnd]).toEqual([1, 3]);
  });

  it("puts the caret after a text written by the field's own setter, in a focused text area too", () => {
    const area = document.createElement("textarea");
    area.value = "a";
    document.body.appendChild(area);
    area.focus();
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
    replaceFieldText(area, () => setter.call(area, "abc\ndef"));
    expect(area.value).toBe("abc\ndef");
    expect(document.activeElement).toBe(area);
    expect([area.selectionStart, area.selectionEnd]).toEqual([7, 7]);
  });
});
