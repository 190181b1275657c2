export interface DebouncedSaverOptions<P> {
  save: (patch: P) => Promise<unknown>;
  delayMs: number;
  /** Receives a failed save; the failure is not rethrown. */
  onError?: (failure: unknown) => void;
}

export interface DebouncedSaver<P> {
  /** The latest patch wins (patches are not merged); saves `delayMs` after the last call. */
  schedule(patch: P): void;
  /** Saves the waiting patch now, if any. */
  flush(): Promise<void>;
  /** Drops the waiting patch without saving. */
  cancel(): void;
  /** True while a patch waits. */
  readonly pending: boolean;
}

/** The saver behind autosaving editors. */
export function createDebouncedSaver<P>({
  save,
  delayMs,
  onError,
}: DebouncedSaverOptions<P>): DebouncedSaver<P> {
  let waiting: { patch: P } | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const stopTimer = () => {
    clearTimeout(timer);
    timer = undefined;
  };

  const flush = async () => {
    stopTimer();
    if (!waiting) return;
    const { patch } = waiting;
    waiting = null;
    try {
      await save(patch);
    } catch (failure) {
      onError?.(failure);
    }
  };

  return {
    schedule(patch) {
      waiting = { patch };
      stopTimer();
      timer = setTimeout(() => void flush(), delayMs);
    },
    flush,
    cancel() {
      stopTimer();
      waiting = null;
    },
    get pending() {
      return waiting !== null;
    },
  };
}
