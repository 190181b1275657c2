import { describe, expect, it } from 'vitest';
import {
  applyAwayGap,
  applyAwayResolution,
  applyBreakFromDistraction,
  applyBreakFromFocus,
  applyCancel,
  applyComplete,
  applyPause,
  applyResume,
  isPlannedReached,
  plannedMinutesFor,
  plannedSecondsFromMinutes,
  sessionElapsedSeconds,
  sessionProgress,
  sessionRemainingSeconds,
  SessionTransitionError,
} from './model';
import type { FocusSession, PauseReason, SessionStatus, SleepGap } from './records';

const at = (hms: string) => Date.parse(`2026-03-02T${hms}Z`);
const iso = (hms: string) => new Date(at(hms)).toISOString();

function session(
  status: SessionStatus,
  reason: PauseReason | null = null,
  over: Partial<FocusSession> = {},
): FocusSession {
  return {
    id: 's1',
    taskId: 't1',
    plannedDurationSeconds: 1500,
    startedAt: iso('10:00:00.000'),
    endedAt: null,
    elapsedSeconds: status === 'running' ? 0 : 600,
    segmentStartedAt: status === 'running' ? iso('10:00:00.000') : null,
    status,
    pauseReason: status === 'paused' ? reason : null,
    lastSeenAt: iso('10:00:00.000'),
    createdAt: iso('10:00:00.000'),
    updatedAt: iso('10:00:00.000'),
    ...over,
  };
}

const gap: SleepGap = {
  source: 'lock',
  from: iso('10:10:00.000'),
  to: iso('10:20:00.000'),
  seconds: 600,
};

type Step = (s: FocusSession, now: number) => FocusSession;

describe('model steps', () => {
  it.each<[string, FocusSession, Step, string, Partial<FocusSession> | string]>([
    [
      'pause rounds .600 up',
      session('running'),
      (s, n) => applyPause(s, n),
      '10:25:00.600',
      { status: 'paused', pauseReason: 'manual', elapsedSeconds: 1501, segmentStartedAt: null },
    ],
    [
      'pause rounds .400 down',
      session('running'),
      (s, n) => applyPause(s, n),
      '10:25:00.400',
      { elapsedSeconds: 1500 },
    ],
    [
      'a segment that ends before it began counts 0',
      session('running', null, { segmentStartedAt: iso('10:30:00.000') }),
      (s, n) => applyPause(s, n),
      '10:25:00.000',
      { elapsedSeconds: 0 },
    ],
    [
      'resume from a distraction starts a new segment',
      session('paused', 'distraction'),
      applyResume,
      '10:40:00.000',
      { status: 'running', pauseReason: null, segmentStartedAt: iso('10:40:00.000') },
    ],
    [
      'resume while away is refused',
      session('paused', 'away'),
      applyResume,
      '10:40:00.000',
      'Decide how to count the time away first',
    ],
    [
      'pause of a paused session',
      session('paused', 'manual'),
      (s, n) => applyPause(s, n),
      '10:40:00.000',
      'Cannot pause a paused session',
    ],
    [
      'pause of a completed session',
      session('completed'),
      (s, n) => applyPause(s, n),
      '10:40:00.000',
      'Cannot pause a completed session',
    ],
    [
      'a break from a distraction keeps the elapsed time',
      session('paused', 'distraction'),
      applyBreakFromDistraction,
      '10:40:00.000',
      { pauseReason: 'break', elapsedSeconds: 600, updatedAt: iso('10:40:00.000') },
    ],
    [
      'a break from a manual pause',
      session('paused', 'manual'),
      applyBreakFromDistraction,
      '10:40:00.000',
      'A break starts from a distraction',
    ],
    [
      'a break from focus of a paused session',
      session('paused', 'manual'),
      applyBreakFromFocus,
      '10:40:00.000',
      'Cannot take a break from a paused session',
    ],
    [
      'a break from focus pauses with reason break',
      session('running'),
      applyBreakFromFocus,
      '10:05:00.000',
      { status: 'paused', pauseReason: 'break', elapsedSeconds: 300 },
    ],
    [
      'complete from a pause keeps the elapsed time and ends now',
      session('paused', 'break'),
      applyComplete,
      '10:50:00.000',
      {
        status: 'completed',
        pauseReason: null,
        elapsedSeconds: 600,
        endedAt: iso('10:50:00.000'),
      },
    ],
    [
      'cancel of a running session counts its segment',
      session('running'),
      applyCancel,
      '10:01:00.499',
      { status: 'cancelled', elapsedSeconds: 60, endedAt: iso('10:01:00.499') },
    ],
    [
      'cancel of a cancelled session',
      session('cancelled'),
      applyCancel,
      '10:50:00.000',
      'Cannot cancel a cancelled session',
    ],
    [
      'an away gap counts up to its start',
      session('running'),
      (s, n) => applyAwayGap(s, at('10:10:00.000'), n),
      '10:20:00.000',
      {
        status: 'paused',
        pauseReason: 'away',
        elapsedSeconds: 600,
        updatedAt: iso('10:20:00.000'),
      },
    ],
    [
      'an away gap starting before the segment counts nothing',
      session('running', null, { elapsedSeconds: 100, segmentStartedAt: iso('10:15:00.000') }),
      (s, n) => applyAwayGap(s, at('10:10:00.000'), n),
      '10:20:00.000',
      { elapsedSeconds: 100 },
    ],
    [
      'an away gap in the future counts up to now',
      session('running'),
      (s, n) => applyAwayGap(s, at('10:30:00.000'), n),
      '10:20:00.000',
      { elapsedSeconds: 1200 },
    ],
    [
      '"focus" adds the gap and runs again',
      session('paused', 'away'),
      (s, n) => applyAwayResolution(s, 'focus', gap, n),
      '10:21:00.000',
      { status: 'running', elapsedSeconds: 1200, segmentStartedAt: iso('10:21:00.000') },
    ],
    [
      '"break" runs again without the gap',
      session('paused', 'away'),
      (s, n) => applyAwayResolution(s, 'break', gap, n),
      '10:21:00.000',
      { status: 'running', elapsedSeconds: 600, pauseReason: null },
    ],
    [
      '"end" completes',
      session('paused', 'away'),
      (s, n) => applyAwayResolution(s, 'end', gap, n),
      '10:21:00.000',
      { status: 'completed', elapsedSeconds: 600, endedAt: iso('10:21:00.000') },
    ],
    [
      'a resolution without time away',
      session('paused', 'manual'),
      (s, n) => applyAwayResolution(s, 'focus', gap, n),
      '10:21:00.000',
      'There is no time away to resolve',
    ],
    [
      'a resolution of a running session',
      session('running'),
      (s, n) => applyAwayResolution(s, 'focus', gap, n),
      '10:21:00.000',
      'Cannot resolve time away for a running session',
    ],
  ])('%s', (_name, before, step, now, expected) => {
    if (typeof expected === 'string') {
      expect(() => step(before, at(now))).toThrow(new SessionTransitionError(expected));
      return;
    }
    const copy = structuredClone(before);
    const after = step(before, at(now));
    expect(after).toMatchObject(expected);
    expect(after.updatedAt).toBe(new Date(at(now)).toISOString());
    expect(before, 'the step answers a new record').toEqual(copy);
  });

  it('reads a paused row without a reason as a manual pause', () => {
    const paused = session('paused', null);
    expect(applyResume(paused, at('10:40:00.000')).status).toBe('running');
    expect(() => applyBreakFromDistraction(paused, at('10:40:00.000'))).toThrow(
      'A break starts from a distraction',
    );
  });
});

describe('live figures', () => {
  const running = session('running', null, { elapsedSeconds: 60 });
  it.each<[string, FocusSession, string, number, number | null, boolean, number | null]>([
    ['at the start', running, '10:00:00.000', 60, 1440, false, 60 / 1500],
    ['half a second in', running, '10:00:00.500', 60.5, 1439.5, false, 60.5 / 1500],
    ['the plan reached', running, '10:24:00.000', 1500, 0, true, 1],
    ['past the plan', running, '10:30:00.000', 1860, -360, true, 1],
    [
      'an open session',
      session('running', null, { plannedDurationSeconds: null }),
      '11:00:00.000',
      3600,
      null,
      false,
      null,
    ],
    [
      'a paused session stands still',
      session('paused', 'manual'),
      '11:00:00.000',
      600,
      900,
      false,
      0.4,
    ],
  ])('%s', (_name, s, now, elapsed, remaining, reached, progress) => {
    expect(sessionElapsedSeconds(s, at(now))).toBeCloseTo(elapsed, 6);
    const left = sessionRemainingSeconds(s, at(now));
    if (remaining === null) expect(left).toBeNull();
    else expect(left).toBeCloseTo(remaining, 6);
    expect(isPlannedReached(s, at(now))).toBe(reached);
    const share = sessionProgress(s, at(now));
    if (progress === null) expect(share).toBeNull();
    else expect(share).toBeCloseTo(progress, 6);
  });
});

describe('session length', () => {
  it.each<[number | null | undefined, number | null | 'refused']>([
    [null, null],
    [undefined, null],
    [5, 300],
    [180, 10800],
    [4, 'refused'],
    [181, 'refused'],
    [30.5, 'refused'],
    [Number.NaN, 'refused'],
  ])('%s minutes', (minutes, expected) => {
    if (expected === 'refused') {
      expect(() => plannedSecondsFromMinutes(minutes)).toThrow(
        new RangeError('Duration must be 5–180 minutes'),
      );
    } else {
      expect(plannedSecondsFromMinutes(minutes)).toBe(expected);
    }
  });

  it('an emptied custom field plans NaN minutes, never an open session', () => {
    expect(plannedMinutesFor('open', 30)).toBeNull();
    expect(plannedMinutesFor('custom', Number.NaN)).toBeNaN();
    expect(() => plannedSecondsFromMinutes(plannedMinutesFor('custom', Number.NaN))).toThrow(
      RangeError,
    );
    expect(plannedMinutesFor(45, 30)).toBe(45);
  });
});
