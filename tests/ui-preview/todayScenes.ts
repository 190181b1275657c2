/*
 * The Today page's preview scenes: the store filled as the database would fill it, once the
 * preview's store is ready. Times are relative to now, so the clocks read as they would.
 */
import type { AppStore } from '../../ui/main/store/appStore';
import type { AppState } from '../../ui/main/store/types';
import type { FocusSession, SessionContext } from '../../ui/shared/session/records';
import type { DailyTask } from '../../ui/main/tasks/records';
import { addDays, todayKey } from '../../ui/shared/dates';

const now = Date.now();
const iso = (ms: number) => new Date(ms).toISOString();
const today = todayKey(new Date(now));
let serial = 0;

function task(title: string, over: Partial<DailyTask> = {}): DailyTask {
  serial += 1;
  return {
    id: `00000000-0000-4000-8000-${String(serial).padStart(12, '0')}`,
    title,
    monthlyGoalId: null,
    estimatedMinutes: null,
    importance: 'normal',
    status: 'todo',
    scheduledDate: today,
    completedAt: null,
    createdAt: iso(now - 3_600_000 + serial),
    updatedAt: iso(now - 3_600_000 + serial),
    carriedFromTaskId: null,
    carryCount: 0,
    carriedToTaskId: null,
    ...over,
  };
}

const draft = task('Draft the onboarding flow', { estimatedMinutes: 50, importance: 'high' });
const tasks = [
  draft,
  task('Review pull request #482', { estimatedMinutes: 20 }),
  task('Reply to the design feedback', { status: 'done' }),
  task('Plan next week’s sprint', { estimatedMinutes: 30, carriedFromTaskId: 'x', carryCount: 1 }),
];
const mission = {
  mission: { taskId: draft.id, selectedAt: iso(now - 1_800_000) },
  task: draft,
  goal: null,
};

function session(over: Partial<FocusSession> = {}): FocusSession {
  const started = iso(now - 12 * 60_000 - 34_000);
  return {
    id: '00000000-0000-4000-9000-000000000001',
    taskId: draft.id,
    plannedDurationSeconds: 1500,
    startedAt: started,
    endedAt: null,
    elapsedSeconds: 0,
    segmentStartedAt: started,
    status: 'running',
    pauseReason: null,
    lastSeenAt: started,
    createdAt: started,
    updatedAt: started,
    ...over,
  };
}

const paused = (reason: FocusSession['pauseReason'], elapsed = 754): FocusSession =>
  session({
    status: 'paused',
    pauseReason: reason,
    elapsedSeconds: elapsed,
    segmentStartedAt: null,
  });

function context(over: Partial<SessionContext> = {}): SessionContext {
  return {
    openInterruption: null,
    pendingGap: null,
    returns: 0,
    lastReturnAt: null,
    breakStartedAt: null,
    ...over,
  };
}

const stats = {
  focusSeconds: 3120,
  sessionsCompleted: 2,
  tasksDone: 1,
  tasksPlanned: 4,
  plannedMinutes: 100,
};
const planned: Partial<AppState> = { todayTasks: tasks, todayStats: stats, mission };
const active = (s: FocusSession, c = context()): Partial<AppState> => ({
  ...planned,
  activeSession: s,
  activeSessionTask: draft,
  sessionContext: c,
});
const yesterday = addDays(today, -1);
const leftovers = {
  day: yesterday,
  tasks: [
    task('Write the API changelog', { scheduledDate: yesterday, estimatedMinutes: 25 }),
    task('Fix the flaky upload test', { scheduledDate: yesterday, status: 'partial' }),
    task('Sketch the settings page', { scheduledDate: yesterday, importance: 'low' }),
  ],
};

export const TODAY_SCENES: Record<string, Partial<AppState>> = {
  'today-empty': {},
  'today-suggestions': { todayTasks: tasks, todayStats: stats },
  'today-start': planned,
  'today-custom': { ...planned, durationMode: 'custom', customMinutes: Number.NaN },
  'today-running': active(session(), context({ returns: 1, lastReturnAt: iso(now - 600_000) })),
  'today-reached': active(
    session({
      elapsedSeconds: 1500,
      segmentStartedAt: iso(now - 62_000),
      plannedDurationSeconds: 1500,
    }),
  ),
  'today-paused': active(paused('manual')),
  'today-checkin': active(
    paused('distraction'),
    context({
      openInterruption: {
        id: 'i1',
        sessionId: 's1',
        source: 'reported',
        category: 'phone',
        reportedAt: iso(now - 40_000),
        resolution: 'unresolved',
        returnedAt: null,
        timeToReturnSeconds: null,
        createdAt: iso(now - 40_000),
        updatedAt: iso(now - 40_000),
      },
      returns: 2,
    }),
  ),
  'today-break': active(
    paused('break'),
    context({ breakStartedAt: iso(now - 180_000), returns: 1 }),
  ),
  'today-away': active(
    paused('away'),
    context({
      pendingGap: {
        source: 'sleep',
        from: iso(now - 2_520_000),
        to: iso(now - 5_000),
        seconds: 2515,
      },
    }),
  ),
  'today-complete': {
    ...planned,
    completed: {
      session: session({
        status: 'completed',
        elapsedSeconds: 1512,
        segmentStartedAt: null,
        endedAt: iso(now),
      }),
      task: draft,
    },
  },
  'today-leftovers': { ...planned, leftovers },
  'today-caughtup': { ...planned, leftovers },
  'today-notice': {
    ...active(session()),
    leftovers,
    notice: 'Finish or cancel the current focus session before changing the mission',
  },
};

/** Fills the store for `scene` once the preview's data is ready. */
export function applyTodayScene(store: AppStore, scene: string): void {
  const state = TODAY_SCENES[scene];
  if (!state) return;
  const apply = () => {
    store.setState(state);
    // The caught-up bar follows the panel's last day: the leftovers are cleared after it showed.
    if (scene === 'today-caughtup') setTimeout(() => store.setState({ leftovers: null }), 200);
  };
  whenReady(store, apply);
}

/** Runs `apply` once the preview's store is ready. */
export function whenReady(store: AppStore, apply: () => void): void {
  if (store.getState().status === 'ready') apply();
  else {
    const stop = store.subscribe((s) => {
      if (s.status !== 'ready') return;
      stop();
      apply();
    });
  }
}
