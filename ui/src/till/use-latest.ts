// Refs the till's hooks read from callbacks that outlive the render they were made in.
import { useEffect, useInsertionEffect, useRef } from "react";

/** The latest value, readable from callbacks that outlive a render. */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  // Once the render is kept, and before any layout or other effect can read it.
  useInsertionEffect(() => {
    ref.current = value;
  });
  return ref;
}

/** Whether the component is still shown: reads that answer later look before they set anything. */
export function useMounted(): { readonly current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

/** Sets a value from a read started without waiting; a failed read, or one answering after unmount, changes nothing. */
export function settleWhile(mounted: { readonly current: boolean }) {
  return <T>(read: Promise<T>, set: (value: T) => void): void => {
    read.then(
      (value) => {
        if (mounted.current) set(value);
      },
      () => {},
    );
  };
}
