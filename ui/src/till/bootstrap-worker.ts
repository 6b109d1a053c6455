// The worker that reads a bootstrap answer and writes the catalogue's batch,
// so the page's thread only hands the texts over: once it says it is ready,
// the reply's parts, then the connection, which asks for the one answer.
import { prepareOutcome, WORKER_READY, type PrepareOutcome, type WorkerLetter } from "./bootstrap-prepare";

interface WorkerScope {
  onmessage: ((event: MessageEvent<WorkerLetter>) => void) | null;
  postMessage(letter: PrepareOutcome | typeof WORKER_READY): void;
}

const scope = self as unknown as WorkerScope;
const parts: string[] = [];

scope.onmessage = ({ data }) => {
  if ("part" in data) parts.push(data.part);
  else scope.postMessage(prepareOutcome({ raw: parts, db: data.db }));
};

scope.postMessage(WORKER_READY);
