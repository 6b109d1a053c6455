// The cart's public pieces.
export * from "./cart";
export * from "./reminder";
