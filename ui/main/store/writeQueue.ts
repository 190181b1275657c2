/*
 * The page's one write queue. Every write of the store joins it under a key (a day's Day Wrap,
 * a period's notes, a month's decisions, a goal, a new task): writes of one key run one after
 * another in call order, writes of different keys independently. It remembers which keys have a
 * write on its way and which failed last, so that quitting can wait for every write and the page
 * can tell what is not stored.
 *
 *   const write = queue.enqueue(`day:${day}`, () => saveDraft(db, day, content));
 *   await queue.wait(`day:${day}`);   // before reading the row again
 *   await queue.drain();              // quitting
 */

export interface WriteQueue {
  /**
   * Runs `run` once every write queued under `key` before it has settled; answers the write
   * itself, so its caller sees a failure, and the queue moves on.
   */
  enqueue: <T>(key: string, run: () => Promise<T>) => Promise<T>;
  /** Resolves once the writes queued under `key` so far have settled, either way. */
  wait: (key: string) => Promise<void>;
  /** As `wait`; rejects with the failure when the latest write of `key` failed. */
  settle: (key: string) => Promise<void>;
  /** The keys with a write queued or on its way. */
  pending: () => string[];
  /** The keys whose latest settled write failed, each with its failure. */
  failed: () => ReadonlyMap<string, unknown>;
  /** Resolves once every write queued at the call has settled; never rejects. */
  drain: () => Promise<void>;
}

const ignore = () => {};

export function createWriteQueue(): WriteQueue {
  /** Key → its latest queued write. */
  const latest = new Map<string, Promise<unknown>>();
  const failures = new Map<string, unknown>();

  const wait = (key: string): Promise<void> => {
    const write = latest.get(key);
    return write ? write.then(ignore, ignore) : Promise.resolve();
  };

  return {
    enqueue(key, run) {
      const write = wait(key).then(run);
      latest.set(key, write);
      write.then(
        () => {
          failures.delete(key);
          if (latest.get(key) === write) latest.delete(key);
        },
        (failure: unknown) => {
          failures.set(key, failure);
          if (latest.get(key) === write) latest.delete(key);
        },
      );
      return write;
    },

    wait,

    async settle(key) {
      await wait(key);
      if (failures.has(key)) throw failures.get(key);
    },

    pending: () => [...latest.keys()],

    failed: () => new Map(failures),

    async drain() {
      await Promise.all([...latest.keys()].map(wait));
    },
  };
}
