import { describe, expect, it } from 'vitest';
import {
  cardTitle,
  chipText,
  pillClock,
  sessionButtons,
  snoozeMenuItems,
  stateTone,
  timerInfo,
} from './card';
import { makeSnapshot, makeSnapshotSession } from './snapshotTesting';

const T = Date.parse('2026-03-10T09:00:00.000Z');
const at = (seconds: number) => T + seconds * 1000;

describe('timerInfo and the clocks drawn from it', () => {
  const planned = makeSnapshot({ state: 'FOCUSING', session: makeSnapshotSession(T) });
  const open = makeSnapshot({
    state: 'FOCUSING',
    session: makeSnapshotSession(T, { plannedDurationSeconds: null }),
  });
  it.each([
    ['a 25-minute session 10 s in', planned, 10, '24:50', true, '24:50 left', '25m'],
    ['its planned end reached 3 s ago counts up', planned, 1503, '25:03', false, '25:03', '25:03'],
    ['an open session counts up from the start', open, 10, '00:10', false, '00:10', '00:10'],
    ['an open session past an hour', open, 3605, '1:00:05', false, '1:00:05', '1:00:05'],
  ])('%s', (_, snapshot, seconds, text, counting, chipClock, compact) => {
    const info = timerInfo(snapshot, at(seconds));
    expect(info).toMatchObject({ text, counting });
    expect(chipText('FOCUSING', info)).toBe(`Focusing · ${chipClock}`);
    expect(pillClock(info!, true)).toBe(compact);
    expect(pillClock(info!, false)).toBe(text);
  });

  it('has progress for a planned session only, full once past its end', () => {
    expect(timerInfo(planned, at(750))?.progress).toBe(0.5);
    expect(timerInfo(planned, at(1600))?.progress).toBe(1);
    expect(timerInfo(open, at(750))?.progress).toBeNull();
  });

  it('is none without a snapshot or a session, and the chip shows the label alone', () => {
    expect(timerInfo(null, T)).toBeNull();
    expect(timerInfo(makeSnapshot(), T)).toBeNull();
    expect(chipText('IDLE', null)).toBe('Idle');
  });

  it('rounds the compact minutes up: 1490 s left are 25m', () => {
    expect(pillClock(timerInfo(planned, at(10))!, true)).toBe('25m');
    expect(pillClock(timerInfo(planned, at(1499.5))!, true)).toBe('1m');
  });
});

describe('sessionButtons', () => {
  const running = makeSnapshotSession(T);
  const paused = (pauseReason: 'break' | 'manual' | 'distraction' | 'away') =>
    makeSnapshotSession(T, { status: 'paused', segmentStartedAt: null, pauseReason });
  it.each([
    [
      '1. away prompt, even with a session',
      makeSnapshot({ prompt: 'away', session: paused('away'), state: 'PAUSED' }),
      [['Log time away', 'open', 'primary']],
    ],
    [
      '2. distraction prompt',
      makeSnapshot({ prompt: 'distraction', session: paused('distraction'), state: 'DISTRACTED' }),
      [
        ['Resume', 'resume', 'primary'],
        ['Break', 'break', 'neutral'],
      ],
    ],
    [
      '3. running',
      makeSnapshot({ session: running, state: 'FOCUSING', missionTitle: 'Write' }),
      [
        ['Pause', 'pause', 'neutral'],
        ['Complete', 'complete', 'primary'],
        ['I got distracted', 'distracted', 'recovery'],
      ],
    ],
    [
      '4. paused for a break',
      makeSnapshot({ session: paused('break'), state: 'BREAK' }),
      [
        ['Back', 'resume', 'primary'],
        ['Complete', 'complete', 'neutral'],
      ],
    ],
    [
      '5. paused by hand',
      makeSnapshot({ session: paused('manual'), state: 'PAUSED' }),
      [
        ['Resume', 'resume', 'primary'],
        ['Complete', 'complete', 'neutral'],
      ],
    ],
    [
      '6. reflection due before a mission',
      makeSnapshot({ reflectionDue: true, missionTitle: 'Write' }),
      [['Wrap up', 'reflect', 'primary']],
    ],
    ['7. a mission', makeSnapshot({ missionTitle: 'Write' }), [['Start', 'start', 'primary']]],
    [
      '7. not right after a session completed',
      makeSnapshot({ missionTitle: 'Write', state: 'COMPLETED' }),
      [],
    ],
    ['8. nothing to do', makeSnapshot(), []],
  ])('%s', (_, snapshot, expected) => {
    expect(sessionButtons(snapshot).map((b) => [b.text, b.command.type, b.tone])).toEqual(expected);
  });

  it('labels the resume of a break and of a pause apart', () => {
    expect(sessionButtons(makeSnapshot({ session: paused('break') }))[0]?.label).toBe(
      'Back to focus',
    );
    expect(sessionButtons(makeSnapshot({ session: paused('manual') }))[0]?.label).toBe(
      'Resume focus',
    );
  });
});

describe('the card header, chip tone and snooze menu', () => {
  it.each([
    [0, 'Zuki'],
    [3, 'Zuki · ↩ 3'],
  ])('%i returns read %s', (returns, title) => expect(cardTitle(returns)).toBe(title));

  it.each([
    ['IDLE', 'muted'],
    ['FOCUSING', 'focus'],
    ['DISTRACTED', 'recovery'],
    ['BREAK', 'recovery'],
    ['PAUSED', 'recovery'],
    ['DAY_COMPLETED', 'focus'],
  ] as const)('%s is drawn in the %s tone', (state, tone) => expect(stateTone(state)).toBe(tone));

  it('lists the three options in order with the preferred one marked', () => {
    expect(snoozeMenuItems('1h')).toEqual([
      { option: '15m', label: '15 minutes', hint: 'Quick meeting / standup', preferred: false },
      { option: '1h', label: '1 hour', hint: 'Deep off-screen reading', preferred: true },
      {
        option: 'tomorrow',
        label: 'Until tomorrow morning',
        hint: 'Wrap up for today',
        preferred: false,
      },
    ]);
  });
});
