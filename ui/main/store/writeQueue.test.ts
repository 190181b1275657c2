// The page's one write queue: writes of a key in call order, keys independent, a failure passed
// to its caller and remembered until the key's next write, and draining for quitting.
import { describe, expect, it } from 'vitest';
import { deferred } from '../testing/builders';
import { createWriteQueue } from './writeQueue';

describe('the write queue', () => {
  it('runs the writes of one key one after another, in call order; other keys do not wait', async () => {
    const queue = createWriteQueue();
    const log: string[] = [];
    const first = deferred();
    const a = queue.enqueue('day:2026-03-01', async () => {
      log.push('a starts');
      await first.promise;
      log.push('a ends');
    });
    const b = queue.enqueue('day:2026-03-01', () => Promise.resolve(void log.push('b')));
    const other = queue.enqueue('notes:week:2026-03-02', () =>
      Promise.resolve(void log.push('other key')),
    );

    await other;
    expect(log).toEqual(['a starts', 'other key']);
    expect(queue.pending()).toEqual(['day:2026-03-01']);
    first.resolve();
    await Promise.all([a, b]);
    expect(log).toEqual(['a starts', 'other key', 'a ends', 'b']);
    expect(queue.pending()).toEqual([]);
  });

  // What a key's readers see after its writes, by how the latest one ended.
  it.each([
    { outcomes: ['fails'], settle: 'rejects', failed: true },
    { outcomes: ['fails', 'stores'], settle: 'resolves', failed: false },
    { outcomes: ['stores', 'fails'], settle: 'rejects', failed: true },
    { outcomes: ['stores'], settle: 'resolves', failed: false },
  ])('after writes that $outcomes: settle $settle', async ({ outcomes, settle, failed }) => {
    const queue = createWriteQueue();
    const writes = outcomes.map((outcome) =>
      queue.enqueue('k', () =>
        outcome === 'fails' ? Promise.reject(new Error('disk full')) : Promise.resolve('ok'),
      ),
    );
    await Promise.allSettled(writes);
    await expect(queue.wait('k')).resolves.toBeUndefined();
    if (settle === 'rejects') await expect(queue.settle('k')).rejects.toThrow('disk full');
    else await expect(queue.settle('k')).resolves.toBeUndefined();
    expect(queue.failed().has('k')).toBe(failed);
  });

  it('passes a failure to its caller and moves on', async () => {
    const queue = createWriteQueue();
    const failed = queue.enqueue('k', () => Promise.reject(new Error('disk full')));
    const next = queue.enqueue('k', () => Promise.resolve('saved'));
    await expect(failed).rejects.toThrow('disk full');
    await expect(next).resolves.toBe('saved');
  });

  it('drains every write queued at the call, whatever their outcome, and never rejects', async () => {
    const queue = createWriteQueue();
    const slow = deferred();
    const failing = deferred();
    void queue.enqueue('a', () => slow.promise);
    void queue.enqueue('b', () => failing.promise).catch(() => {});
    let drained = false;
    const drain = queue.drain().then(() => (drained = true));
    failing.reject(new Error('refused'));
    await Promise.resolve();
    await Promise.resolve();
    expect(drained).toBe(false);
    slow.resolve();
    await drain;
    expect(drained).toBe(true);
    expect([...queue.failed().keys()]).toEqual(['b']);
  });

  it('lets a reader wait for the pending writes of its key', async () => {
    const queue = createWriteQueue();
    const write = deferred();
    void queue.enqueue('k', () => write.promise).catch(() => {});
    let waited = false;
    const wait = queue.wait('k').then(() => (waited = true));
    await Promise.resolve();
    expect(waited).toBe(false);
    write.reject(new Error('lost'));
    await wait;
    expect(waited).toBe(true);
  });
});
