/* Builders of snapshots and nudges for the companion window's tests and preview scenes. */
import type { Nudge } from './nudges';
import { DEFAULT_COMPANION_SETTINGS } from './settings';
import { SNAPSHOT_VERSION, snapshotSettings } from './snapshot';
import type { CompanionSnapshot, SnapshotSession, SnapshotSettings } from './snapshot';

export function makeSnapshot(
  overrides: Partial<Omit<CompanionSnapshot, 'settings'>> & {
    settings?: Partial<SnapshotSettings>;
  } = {},
): CompanionSnapshot {
  const { settings, ...rest } = overrides;
  return {
    version: SNAPSHOT_VERSION,
    state: 'IDLE',
    missionTitle: null,
    session: null,
    completedMinutes: null,
    prompt: null,
    awaySeconds: null,
    lastReturnAtMs: null,
    returns: 0,
    reflectionDue: false,
    dayCompletedAtMs: null,
    breakStartedAtMs: null,
    snoozedUntilMs: null,
    fullscreen: false,
    batterySaver: false,
    nudge: null,
    ...rest,
    settings: { ...snapshotSettings(DEFAULT_COMPANION_SETTINGS), ...settings },
  };
}

/** A session whose current segment started at `startedAtMs` with nothing before it. */
export function makeSnapshotSession(
  startedAtMs: number,
  overrides: Partial<SnapshotSession> = {},
): SnapshotSession {
  return {
    status: 'running',
    elapsedSeconds: 0,
    segmentStartedAt: new Date(startedAtMs).toISOString(),
    plannedDurationSeconds: 25 * 60,
    pauseReason: null,
    ...overrides,
  };
}

export function makeNudge(overrides: Partial<Nudge> = {}): Nudge {
  const shownAtMs = overrides.shownAtMs ?? 1_000_000;
  const type = overrides.type ?? 'mission_reminder';
  return {
    id: `${type}-${shownAtMs}`,
    type,
    text: 'Ready to return to your mission?',
    primary: 'Start',
    secondary: 'Later',
    lessOften: true,
    shownAtMs,
    expiresAtMs: shownAtMs + 8000,
    ...overrides,
  };
}
