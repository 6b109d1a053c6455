// Reads the shell's reply to a bootstrap into what the till stores: the
// catalogue's batch, checked and written, and the roster. Pure, so the page
// hands a long answer to a worker and keeps drawing meanwhile.
import {
  acceptedAnswer,
  isRefusal,
  METHODS,
  type BackupConfig,
  type BootstrapCashier,
  type BootstrapResponse,
} from "@/api";
import { catalogReplacement } from "@/data";
import type { HttpResponse } from "@/shell/http";
import { readReply, type RawReply } from "@/shell/invoke";

/** An answer within 200-299, ready to store. */
export interface AcceptedBootstrap {
  kind: "accepted";
  /** The message of the batch that replaces the catalogue (see `catalogReplacement`). */
  catalog: string;
  cashiers: BootstrapCashier[];
  backupConfig: BackupConfig | null;
}

/** An answer outside 200-299, read on the page where its error text is made. */
export interface RefusedBootstrap {
  kind: "refused";
  response: HttpResponse;
}

export type PreparedBootstrap = AcceptedBootstrap | RefusedBootstrap;

/** What the page hands over: the reply as the shell sent it, and the catalogue's connection. */
export interface PrepareRequest {
  raw: RawReply;
  db: string;
}

/** What the page posts to the worker, one letter each: the reply's parts in order, then the connection. */
export type WorkerLetter = { part: string } | { db: string };

/** The worker's first letter: it has started, and the page may hand the reply over. */
export const WORKER_READY = "ready";

/**
 * The reply read and checked; throws the shell's error text (a string) when
 * no answer came, an Error naming the fault when the answer is no catalogue
 * to store. Nothing is stored here.
 */
export function prepareBootstrap({ raw, db }: PrepareRequest): PreparedBootstrap {
  const response = readReply<HttpResponse>(raw);
  if (isRefusal(response)) return { kind: "refused", response };
  const answer = acceptedAnswer<BootstrapResponse>(METHODS.bootstrap, response);
  if (!answer) throw new Error("The server's bootstrap answer was empty.");
  // The roster is followed whole: an answer without one would remove every
  // cashier's PIN from this till, so it is refused before anything changes.
  // An empty list is a real roster and is followed.
  const cashiers = answer.cashiers;
  if (!Array.isArray(cashiers)) throw new Error("The server's bootstrap answer has no cashiers list.");
  return {
    kind: "accepted",
    catalog: catalogReplacement(answer, db),
    cashiers,
    backupConfig: answer.backup_config ?? null,
  };
}

/** A failure as it crosses from a worker: the shell's text, or an Error's message. */
type Failure = { text: string } | { message: string };

/** `prepareBootstrap`'s outcome as a worker posts it back. */
export type PrepareOutcome = { prepared: PreparedBootstrap } | { failure: Failure };

export function prepareOutcome(request: PrepareRequest): PrepareOutcome {
  try {
    return { prepared: prepareBootstrap(request) };
  } catch (error) {
    if (typeof error === "string") return { failure: { text: error } };
    return { failure: { message: error instanceof Error ? error.message : String(error) } };
  }
}

/** The outcome back as `prepareBootstrap` gave it: its value, or the same kind of failure thrown. */
export function settleOutcome(outcome: PrepareOutcome): PreparedBootstrap {
  if ("prepared" in outcome) return outcome.prepared;
  if ("text" in outcome.failure) throw outcome.failure.text;
  throw new Error(outcome.failure.message);
}
