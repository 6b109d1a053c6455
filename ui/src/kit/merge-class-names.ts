// Joins class names, the later of two conflicting utility classes winning.
import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// Later classes win over earlier ones that set the same property, so a
// caller's className (always passed last) overrides the component's own.
export function mergeClassNames(...lists: ClassValue[]): string {
  return twMerge(clsx(lists));
}
