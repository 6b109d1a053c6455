// typescript-eslint with a TypeScript of its own: it reads sources through the
// compiler's script API, which the page's TypeScript 7 compiler no longer ships.
export { default } from "typescript-eslint";
