// ServerApi: the page's one client of the business server.
export * from "./client";
export * from "./errors";
export * from "./methods";
export type * from "./types";
