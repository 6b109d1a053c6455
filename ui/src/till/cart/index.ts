export * from "./cart";
export * from "./reminder";
