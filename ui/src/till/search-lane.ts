// Keeps the till's searches from piling up on the database: one search runs
// at a time, and a search asked for meanwhile waits, replaced by any newer
// one, so a scanner's burst of keys costs two searches rather than one a key.
// A code's look-up after Enter can hold the lane so that it does not queue
// behind a search whose text the entry is about to change, and searches
// whose text was taken back can be dropped unanswered.

export interface SearchLane<Ask, Answer> {
  /**
   * Runs `search(ask)` now when the lane is free, else when the running one
   * has answered. Answers null when a newer search replaced this one before
   * it was sent, or when a newer one was asked for before it answered.
   */
  run(ask: Ask): Promise<Answer | null>;
  /** Keeps waiting searches unsent until the returned release is called. */
  hold(): () => void;
  /** Forgets every search asked for so far: a waiting one is not sent, and each answers null. */
  drop(): void;
}

interface Waiting<Ask, Answer> {
  ask: Ask;
  ticket: number;
  settle: (answer: Answer | null) => void;
  fail: (error: unknown) => void;
}

export function searchLane<Ask, Answer>(search: (ask: Ask) => Promise<Answer>): SearchLane<Ask, Answer> {
  let running = false;
  let holds = 0;
  let latest = 0;
  let waiting: Waiting<Ask, Answer> | null = null;

  const start = (job: Waiting<Ask, Answer>) => {
    running = true;
    search(job.ask).then(
      (answer) => {
        running = false;
        job.settle(job.ticket === latest ? answer : null);
        next();
      },
      (error: unknown) => {
        running = false;
        job.fail(error);
        next();
      },
    );
  };

  const next = () => {
    if (running || holds > 0 || waiting === null) return;
    const job = waiting;
    waiting = null;
    start(job);
  };

  return {
    run(ask) {
      return new Promise<Answer | null>((settle, fail) => {
        const job = { ask, ticket: ++latest, settle, fail };
        waiting?.settle(null);
        waiting = job;
        next();
      });
    },
    drop() {
      latest += 1;
      waiting?.settle(null);
      waiting = null;
    },
    hold() {
      holds += 1;
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holds -= 1;
        next();
      };
    },
  };
}
