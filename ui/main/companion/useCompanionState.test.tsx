import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  buildCompanionSnapshot,
  companionLineAt,
  companionStateAt,
} from '../../shared/companion/snapshot';
import type { FocusSession } from '../../shared/session/records';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { renderHookOn } from '../testing/storeTree';
import type { AppState } from '../store/types';
import { makeMission, makeSession, makeSessionContext } from '../testing/builders';
import { useCompanionState } from './useCompanionState';

let app: AppStore;
const T = Date.parse('2026-03-02T09:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T);
  app = createAppStore();
});
afterEach(() => vi.useRealTimers());

/** A small deterministic generator, so that a failure can be replayed. */
function random(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
  return {
    next,
    pick: <T,>(items: readonly T[]): T => items[Math.floor(next() * items.length)]!,
    /** A time near T, now and then exactly on a moment's edge. */
    near: () => T + Math.floor((next() - 0.5) * 10_000),
  };
}

function randomFields(r: ReturnType<typeof random>): Partial<AppState> {
  const status = r.pick(['none', 'running', 'paused'] as const);
  const reason = r.pick(['manual', 'distraction', 'break', 'away'] as const);
  const planned = r.pick([null, 60, 300, 1500]);
  const activeSession: FocusSession | null =
    status === 'none'
      ? null
      : makeSession({
          status,
          pauseReason: status === 'paused' ? reason : null,
          plannedDurationSeconds: planned,
          elapsedSeconds: Math.floor(r.next() * 400),
          segmentStartedAt: status === 'running' ? iso(r.near() - 200_000) : null,
        });
  return {
    activeSession,
    completed:
      r.next() < 0.5
        ? {
            session: makeSession({ elapsedSeconds: r.pick([0, 59, 60, 119, 125, 3600]) }),
            task: null,
          }
        : null,
    mission: r.next() < 0.5 ? makeMission() : null,
    sessionContext:
      r.next() < 0.7
        ? makeSessionContext({
            lastReturnAt: r.next() < 0.7 ? iso(r.near()) : null,
            pendingGap:
              r.next() < 0.4
                ? { source: 'lock', from: iso(T - 60_000), to: iso(T), seconds: 60 }
                : null,
          })
        : null,
    reflectionDue: r.next() < 0.5,
    dayCompletedAt: r.next() < 0.5 ? iso(r.near()) : null,
  };
}

describe('useCompanionState', () => {
  it('agrees with the snapshot readers on random store states and times', () => {
    const r = random(20260302);
    for (let i = 0; i < 300; i += 1) {
      const fields = randomFields(r);
      const now = r.pick([r.near(), T + 1999, T + 2000, T + 3999, T + 4000]);
      vi.setSystemTime(now);
      act(() => app.setState(fields));
      const { result, unmount } = renderHookOn(app, () => useCompanionState());
      const snapshot = buildCompanionSnapshot({ ...app.getState() });
      expect(result.current, JSON.stringify({ fields, now })).toEqual({
        state: companionStateAt(snapshot, now),
        line: companionLineAt(snapshot, now),
      });
      unmount();
    }
  });

  it('keeps no clock while no session runs; ticks every second while one runs', async () => {
    app.setState({ mission: makeMission() });
    const { result } = renderHookOn(app, () => useCompanionState());
    expect(vi.getTimerCount()).toBe(0);
    expect(result.current.state).toBe('IDLE');

    act(() =>
      app.setState({
        activeSession: makeSession({
          segmentStartedAt: iso(T - 59_000),
          plannedDurationSeconds: 60,
        }),
        sessionContext: makeSessionContext({ lastReturnAt: iso(T) }),
      }),
    );
    expect(result.current).toEqual({
      state: 'ENCOURAGEMENT',
      line: 'Welcome back. Returning is the skill.',
    });
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(result.current).toEqual({
      state: 'FOCUSING',
      line: "Time's up. Keep going, or wrap up?",
    });
  });
});
