// The worker that reads a bootstrap answer and writes the catalogue's batch,
// so the page's thread only hands the texts over. One request, one answer.
import { prepareOutcome, type PrepareOutcome, type PrepareRequest } from "./bootstrap-prepare";

interface WorkerScope {
  onmessage: ((event: MessageEvent<PrepareRequest>) => void) | null;
  postMessage(outcome: PrepareOutcome): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  scope.postMessage(prepareOutcome(event.data));
};
