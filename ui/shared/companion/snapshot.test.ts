import { describe, expect, it } from 'vitest';
import {
  makeMission,
  makeSession,
  makeSessionContext,
  makeTask,
} from '../../main/testing/builders';
import type { Nudge } from './nudges';
import { DEFAULT_COMPANION_SETTINGS } from './settings';
import {
  buildCompanionSnapshot,
  buildTrayState,
  companionLineAt,
  companionStateAt,
  isResting,
  isSnoozed,
  snapshotsEqual,
} from './snapshot';
import type { CompanionSource } from './snapshot';

const T = Date.parse('2026-03-02T09:00:00.000Z');
const iso = (ms: number) => new Date(ms).toISOString();

const source = (overrides: Partial<CompanionSource> = {}): CompanionSource => ({
  activeSession: null,
  completed: null,
  mission: null,
  sessionContext: null,
  ...overrides,
});

const paused = (pauseReason: 'manual' | 'distraction' | 'break' | 'away') =>
  makeSession({ status: 'paused', pauseReason, segmentStartedAt: null, elapsedSeconds: 600 });

const nudge: Nudge = {
  id: 'mission_reminder-1',
  type: 'mission_reminder',
  text: 'Ready to return to your mission?',
  primary: 'Return',
  secondary: 'Dismiss',
  lessOften: true,
  shownAtMs: 1,
  expiresAtMs: 8001,
};

describe('the snapshot', () => {
  it('has the seventeen fields in order, the base state and the ten settings', () => {
    const snap = buildCompanionSnapshot(
      source({ mission: makeMission(makeTask({ title: 'Intro' })) }),
    );
    expect(Object.keys(snap)).toEqual([
      'version',
      'state',
      'missionTitle',
      'session',
      'completedMinutes',
      'prompt',
      'awaySeconds',
      'lastReturnAtMs',
      'returns',
      'reflectionDue',
      'dayCompletedAtMs',
      'breakStartedAtMs',
      'settings',
      'snoozedUntilMs',
      'fullscreen',
      'batterySaver',
      'nudge',
    ]);
    expect(snap).toMatchObject({ version: 4, state: 'IDLE', missionTitle: 'Intro', returns: 0 });
    expect(Object.keys(snap.settings)).toEqual([
      'companionId',
      'scale',
      'opacity',
      'alwaysOnTop',
      'clickThrough',
      'showFocusCard',
      'autoHideFullscreen',
      'quietStart',
      'quietEnd',
      'defaultSnooze',
    ]);
  });

  it.each<[string, Partial<CompanionSource>, Record<string, unknown>, Record<string, unknown>]>([
    [
      'a new session ignores the completed one',
      {
        activeSession: makeSession(),
        completed: { session: makeSession({ elapsedSeconds: 900 }) },
      },
      { state: 'FOCUSING', completedMinutes: null },
      { session: 'running' },
    ],
    [
      'completed: whole minutes',
      { completed: { session: makeSession({ elapsedSeconds: 179 }) } },
      { state: 'COMPLETED', completedMinutes: 2, session: null },
      { session: 'none' },
    ],
    [
      'away with a pending gap',
      {
        activeSession: paused('away'),
        sessionContext: makeSessionContext({
          pendingGap: { source: 'lock', from: iso(T), to: iso(T + 60_000), seconds: 60 },
        }),
      },
      { state: 'PAUSED', prompt: 'away', awaySeconds: 60 },
      { session: 'away' },
    ],
    [
      'a distraction without a gap',
      { activeSession: paused('distraction') },
      { state: 'DISTRACTED', prompt: 'distraction', awaySeconds: null },
      { session: 'distracted' },
    ],
    [
      'a break carries its start',
      {
        activeSession: paused('break'),
        sessionContext: makeSessionContext({ breakStartedAt: iso(T), returns: 2 }),
      },
      { state: 'BREAK', breakStartedAtMs: T, returns: 2 },
      { session: 'break' },
    ],
    [
      'a manual pause carries no break time even when the context has one',
      {
        activeSession: paused('manual'),
        sessionContext: makeSessionContext({ breakStartedAt: iso(T) }),
      },
      { state: 'PAUSED', breakStartedAtMs: null, prompt: null },
      { session: 'paused' },
    ],
    [
      'the reflection is masked by a session',
      { activeSession: makeSession(), reflectionDue: true },
      { reflectionDue: false },
      { reflectionDue: false },
    ],
    [
      'the reflection without a session',
      { reflectionDue: true },
      { reflectionDue: true },
      { reflectionDue: true },
    ],
    [
      'the context is ignored without a session',
      { sessionContext: makeSessionContext({ returns: 3, lastReturnAt: iso(T) }) },
      { returns: 0, lastReturnAtMs: null },
      { hasMission: false, missionTitle: null },
    ],
  ])('%s', (_what, fields, snapshot, tray) => {
    expect(buildCompanionSnapshot(source(fields))).toMatchObject(snapshot);
    expect(buildTrayState(source(fields), T)).toMatchObject(tray);
  });

  it('is equal when only the time differs, unequal for a nudge or one of its settings', () => {
    const fields = source({ activeSession: makeSession(), mission: makeMission() });
    const first = buildCompanionSnapshot(fields);
    expect(snapshotsEqual(null, first)).toBe(false);
    expect(snapshotsEqual(first, buildCompanionSnapshot(fields))).toBe(true);
    expect(snapshotsEqual(first, buildCompanionSnapshot({ ...fields, nudge }))).toBe(false);
    const withSettings = (patch: Partial<typeof DEFAULT_COMPANION_SETTINGS>) =>
      buildCompanionSnapshot({
        ...fields,
        companionSettings: { ...DEFAULT_COMPANION_SETTINGS, ...patch },
      });
    expect(snapshotsEqual(first, withSettings({ quietEnd: '06:00' }))).toBe(false);
    expect(
      snapshotsEqual(first, withSettings({ nudgeCadence: 'off', shortcutEnabled: true })),
    ).toBe(true);
  });
});

describe('the readers', () => {
  it('a past snooze end is carried; snoozed until one millisecond before it', () => {
    const snap = buildCompanionSnapshot(source({ snoozedUntil: iso(T) }));
    expect(snap.snoozedUntilMs).toBe(T);
    expect(isSnoozed(snap, T - 1)).toBe(true);
    expect(isSnoozed(snap, T)).toBe(false);
    expect(isSnoozed({ snoozedUntilMs: null }, T)).toBe(false);
  });

  it('rests while snoozed even with a session, and in quiet hours only without one', () => {
    const night = new Date(2026, 2, 2, 23, 30).getTime();
    const running = buildCompanionSnapshot(source({ activeSession: makeSession() }));
    const idle = buildCompanionSnapshot(source());
    expect(isResting(idle, night)).toBe(true);
    expect(isResting(running, night)).toBe(false);
    const snoozed = buildCompanionSnapshot(
      source({ activeSession: makeSession(), snoozedUntil: iso(night + 1) }),
    );
    expect(isResting(snoozed, night)).toBe(true);
    expect(isResting(idle, new Date(2026, 2, 2, 12).getTime())).toBe(false);
  });

  it('reads the moments and the planned end at the moment asked', () => {
    const snap = buildCompanionSnapshot(
      source({
        activeSession: makeSession({ plannedDurationSeconds: 300, segmentStartedAt: iso(T) }),
        sessionContext: makeSessionContext({ lastReturnAt: iso(T) }),
        mission: makeMission(),
      }),
    );
    expect(companionStateAt(snap, T + 1999)).toBe('ENCOURAGEMENT');
    expect(companionStateAt(snap, T + 2000)).toBe('FOCUSING');
    expect(companionLineAt(snap, T + 299_999)).toBe("Heads down. I'm right here with you.");
    expect(companionLineAt(snap, T + 300_000)).toBe("Time's up. Keep going, or wrap up?");
  });
});

describe('the tray state', () => {
  it('has the six fields in order; snoozed only before the end; click-through from settings', () => {
    const tray = buildTrayState(
      source({
        mission: makeMission(makeTask({ title: 'Intro' })),
        snoozedUntil: iso(T + 1),
        companionSettings: { ...DEFAULT_COMPANION_SETTINGS, clickThrough: true },
      }),
      T,
    );
    expect(JSON.stringify(tray)).toBe(
      '{"session":"none","hasMission":true,"reflectionDue":false,"missionTitle":"Intro","snoozed":true,"clickThrough":true}',
    );
    expect(buildTrayState(source({ snoozedUntil: iso(T) }), T).snoozed).toBe(false);
  });
});
