/*
 * What the main window hands to the companion window (the version-4 `CompanionSnapshot`) and to
 * the tray (`TrayState`), and the readers that turn a snapshot into what is shown at a moment.
 * The snapshot holds no value that changes with time alone: the receiver computes the moments,
 * live times, the end of a snooze and quiet hours from its reference times, so a new snapshot is
 * needed only when the store changes. Pure; both windows use the same rules.
 */
import { isPlannedReached } from '../session/model';
import type { FocusSession, SessionContext } from '../session/records';
import type { Nudge } from './nudges';
import { isInQuietHours } from './quietHours';
import { DEFAULT_COMPANION_SETTINGS } from './settings';
import type { CompanionSettings } from './settings';
import { applyCompanionTransients, deriveCompanionState, speechLineFor } from './derive';
import type { CompanionState } from './state';

export const SNAPSHOT_VERSION = 4;

export type SnapshotSession = Pick<
  FocusSession,
  'status' | 'elapsedSeconds' | 'segmentStartedAt' | 'plannedDurationSeconds' | 'pauseReason'
>;

export type SnapshotSettings = Pick<
  CompanionSettings,
  | 'companionId'
  | 'scale'
  | 'opacity'
  | 'alwaysOnTop'
  | 'clickThrough'
  | 'showFocusCard'
  | 'autoHideFullscreen'
  | 'quietStart'
  | 'quietEnd'
  | 'defaultSnooze'
>;

export interface CompanionSnapshot {
  version: typeof SNAPSHOT_VERSION;
  /** The base state: the moments are applied by the reader. */
  state: CompanionState;
  missionTitle: string | null;
  session: SnapshotSession | null;
  completedMinutes: number | null;
  prompt: 'away' | 'distraction' | null;
  awaySeconds: number | null;
  lastReturnAtMs: number | null;
  returns: number;
  reflectionDue: boolean;
  dayCompletedAtMs: number | null;
  breakStartedAtMs: number | null;
  settings: SnapshotSettings;
  snoozedUntilMs: number | null;
  fullscreen: boolean;
  batterySaver: boolean;
  nudge: Nudge | null;
}

/** The store fields the snapshot and the tray state are built from; the bridge passes the store. */
export interface CompanionSource {
  activeSession: FocusSession | null;
  completed: { session: Pick<FocusSession, 'elapsedSeconds'> } | null;
  mission: { task: { title: string } } | null;
  sessionContext: Pick<
    SessionContext,
    'pendingGap' | 'returns' | 'lastReturnAt' | 'breakStartedAt'
  > | null;
  reflectionDue?: boolean;
  dayCompletedAt?: string | null;
  companionSettings?: CompanionSettings;
  snoozedUntil?: string | null;
  fullscreen?: boolean;
  batterySaver?: boolean;
  nudge?: Nudge | null;
}

/** Milliseconds of an ISO time, or null when there is none (or it does not parse). */
export function isoMs(text: string | null | undefined): number | null {
  if (!text) return null;
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

export function snapshotSettings(settings: CompanionSettings): SnapshotSettings {
  return {
    companionId: settings.companionId,
    scale: settings.scale,
    opacity: settings.opacity,
    alwaysOnTop: settings.alwaysOnTop,
    clickThrough: settings.clickThrough,
    showFocusCard: settings.showFocusCard,
    autoHideFullscreen: settings.autoHideFullscreen,
    quietStart: settings.quietStart,
    quietEnd: settings.quietEnd,
    defaultSnooze: settings.defaultSnooze,
  };
}

export function buildCompanionSnapshot(source: CompanionSource): CompanionSnapshot {
  const active = source.activeSession;
  const state = deriveCompanionState({
    activeSession: active,
    justCompleted: source.completed !== null,
  });
  const context = active ? source.sessionContext : null;
  const gap = context?.pendingGap ?? null;
  let prompt: CompanionSnapshot['prompt'] = null;
  if (gap) prompt = 'away';
  else if (active?.status === 'paused' && active.pauseReason === 'distraction') {
    prompt = 'distraction';
  }
  return {
    version: SNAPSHOT_VERSION,
    state,
    missionTitle: source.mission?.task.title ?? null,
    session: active
      ? {
          status: active.status,
          elapsedSeconds: active.elapsedSeconds,
          segmentStartedAt: active.segmentStartedAt,
          plannedDurationSeconds: active.plannedDurationSeconds,
          pauseReason: active.pauseReason,
        }
      : null,
    completedMinutes:
      state === 'COMPLETED' && source.completed
        ? Math.floor(source.completed.session.elapsedSeconds / 60)
        : null,
    prompt,
    awaySeconds: gap?.seconds ?? null,
    lastReturnAtMs: isoMs(context?.lastReturnAt),
    returns: context?.returns ?? 0,
    reflectionDue: active ? false : (source.reflectionDue ?? false),
    dayCompletedAtMs: isoMs(source.dayCompletedAt),
    breakStartedAtMs:
      active?.status === 'paused' && active.pauseReason === 'break'
        ? isoMs(context?.breakStartedAt)
        : null,
    settings: snapshotSettings(source.companionSettings ?? DEFAULT_COMPANION_SETTINGS),
    snoozedUntilMs: isoMs(source.snoozedUntil),
    fullscreen: source.fullscreen ?? false,
    batterySaver: source.batterySaver ?? false,
    nudge: source.nudge ?? null,
  };
}

/** Whether `next` says the same as `previous`, field for field in the same order. */
export function snapshotsEqual(
  previous: CompanionSnapshot | null,
  next: CompanionSnapshot,
): boolean {
  return previous !== null && JSON.stringify(previous) === JSON.stringify(next);
}

export function isSnoozed(
  snapshot: Pick<CompanionSnapshot, 'snoozedUntilMs'>,
  nowMs: number,
): boolean {
  return snapshot.snoozedUntilMs !== null && nowMs < snapshot.snoozedUntilMs;
}

/** Snoozed, or in quiet hours without a session: the companion rests. */
export function isResting(snapshot: CompanionSnapshot, nowMs: number): boolean {
  if (isSnoozed(snapshot, nowMs)) return true;
  return (
    snapshot.session === null &&
    isInQuietHours(nowMs, snapshot.settings.quietStart, snapshot.settings.quietEnd)
  );
}

export function companionStateAt(snapshot: CompanionSnapshot, nowMs: number): CompanionState {
  return applyCompanionTransients(
    snapshot.state,
    snapshot.lastReturnAtMs,
    nowMs,
    snapshot.dayCompletedAtMs,
  );
}

export function companionLineAt(snapshot: CompanionSnapshot, nowMs: number): string {
  return speechLineFor({
    state: companionStateAt(snapshot, nowMs),
    hasMission: snapshot.missionTitle !== null,
    plannedReached: snapshot.session !== null && isPlannedReached(snapshot.session, nowMs),
    focusedMinutes: snapshot.completedMinutes ?? undefined,
    awayPending: snapshot.prompt === 'away',
    reflectionDue: snapshot.reflectionDue,
  });
}

export type TraySession = 'none' | 'running' | 'paused' | 'distracted' | 'break' | 'away';

/** The tray's summary of the focus state, in the order the host reads it. */
export interface TrayState {
  session: TraySession;
  hasMission: boolean;
  reflectionDue: boolean;
  missionTitle: string | null;
  snoozed: boolean;
  clickThrough: boolean;
}

const PAUSED_TRAY_SESSION: Readonly<Record<string, TraySession>> = {
  distraction: 'distracted',
  break: 'break',
  away: 'away',
};

export function buildTrayState(
  source: Pick<
    CompanionSource,
    'activeSession' | 'mission' | 'reflectionDue' | 'snoozedUntil' | 'companionSettings'
  >,
  nowMs: number = Date.now(),
): TrayState {
  const active = source.activeSession;
  let session: TraySession = 'none';
  if (active?.status === 'running') session = 'running';
  else if (active?.status === 'paused') {
    session = PAUSED_TRAY_SESSION[active.pauseReason ?? ''] ?? 'paused';
  }
  const snoozedUntil = isoMs(source.snoozedUntil);
  return {
    session,
    hasMission: source.mission !== null,
    reflectionDue: (source.reflectionDue ?? false) && session === 'none',
    missionTitle: source.mission?.task.title ?? null,
    snoozed: snoozedUntil !== null && snoozedUntil > nowMs,
    clickThrough: (source.companionSettings ?? DEFAULT_COMPANION_SETTINGS).clickThrough,
  };
}
