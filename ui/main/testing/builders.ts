/* Builders for tests of the main window: a database handle and today's data. */
import { vi } from 'vitest';
import type {
  FocusSession,
  FocusSessionEvent,
  Interruption,
  SessionContext,
} from '../../shared/session/records';
import type { LocalDb } from '../data';
import type { GoalView } from '../goals/records';
import type { TodayRead } from '../store/loaders';
import type { MissionView } from '../store/taskSlice';
import type { DailyTask } from '../tasks/records';

/** A database handle whose operations answer nothing, each a spy that a test can override. */
export function makeDb(overrides: Partial<LocalDb> = {}): LocalDb {
  return {
    execute: vi.fn(() => Promise.resolve({ rowsAffected: 0 })),
    select: vi.fn(() => Promise.resolve([])),
    transaction: vi.fn(() => Promise.resolve([])),
    ...overrides,
  };
}

/** Today's data as the loads answer it; every call makes new objects. */
export function makeTodayData(overrides: Partial<TodayRead> = {}): TodayRead {
  return {
    goals: [],
    monthEnd: null,
    continuations: {},
    todayTasks: [],
    mission: null,
    activeSession: null,
    activeSessionTask: null,
    sessionContext: null,
    todayStats: {
      focusSeconds: 0,
      sessionsCompleted: 0,
      tasksDone: 0,
      tasksPlanned: 0,
      plannedMinutes: 0,
    },
    todayReflection: null,
    leftovers: null,
    completedTask: null,
    ...overrides,
  };
}

/** A promise with its settle functions, for writes that finish when a test says so. */
export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

let serial = 0;
const nextId = (prefix: string) => `${prefix}-${String(++serial).padStart(4, '0')}`;
const T0 = '2026-03-02T09:00:00.000Z';

/** A task of 2026-03-02 still to do. */
export function makeTask(overrides: Partial<DailyTask> = {}): DailyTask {
  return {
    id: nextId('task'),
    title: 'Write the intro',
    monthlyGoalId: null,
    estimatedMinutes: null,
    importance: 'normal',
    status: 'todo',
    scheduledDate: '2026-03-02',
    completedAt: null,
    createdAt: T0,
    updatedAt: T0,
    carriedFromTaskId: null,
    carryCount: 0,
    carriedToTaskId: null,
    ...overrides,
  };
}

/** A 25-minute session running since 09:00 UTC. */
export function makeSession(overrides: Partial<FocusSession> = {}): FocusSession {
  const running = (overrides.status ?? 'running') === 'running';
  return {
    id: nextId('session'),
    taskId: null,
    plannedDurationSeconds: 1500,
    startedAt: T0,
    endedAt: null,
    elapsedSeconds: 0,
    segmentStartedAt: running ? T0 : null,
    status: 'running',
    pauseReason: null,
    lastSeenAt: T0,
    createdAt: T0,
    updatedAt: T0,
    ...overrides,
  };
}

export function makeSessionContext(overrides: Partial<SessionContext> = {}): SessionContext {
  return {
    openInterruption: null,
    pendingGap: null,
    returns: 0,
    lastReturnAt: null,
    breakStartedAt: null,
    ...overrides,
  };
}

/** The mission on `task`. */
export function makeMission(task: DailyTask = makeTask()): MissionView {
  return { mission: { taskId: task.id, selectedAt: T0 }, task, goal: null };
}

/** An active goal of March 2026 counting days, with its progress. */
export function makeGoalView(overrides: Partial<GoalView['goal']> = {}): GoalView {
  return {
    goal: {
      id: nextId('goal'),
      title: 'Ship the beta',
      description: '',
      category: 'work',
      targetType: 'DAYS_ACTIVE',
      targetValue: 10,
      month: '2026-03',
      status: 'active',
      createdAt: T0,
      updatedAt: T0,
      ...overrides,
    },
    tasks: [],
    progress: { current: 3, target: 10, unit: 'days', ratio: 0.3, tasksDone: 0, tasksTotal: 0 },
  };
}

/** An event of a session's log at 09:00 UTC. */
export function makeEvent(
  sessionId: string,
  type: FocusSessionEvent['type'],
  payload: Record<string, unknown> = {},
  overrides: Partial<FocusSessionEvent> = {},
): FocusSessionEvent {
  return {
    id: nextId('event'),
    sessionId,
    seq: 1,
    type,
    at: T0,
    payload,
    createdAt: T0,
    ...overrides,
  };
}

/** A reported distraction at 09:00 UTC, not returned yet. */
export function makeInterruption(overrides: Partial<Interruption> = {}): Interruption {
  return {
    id: nextId('interruption'),
    sessionId: 'session-x',
    source: 'reported',
    category: null,
    reportedAt: T0,
    resolution: 'unresolved',
    returnedAt: null,
    timeToReturnSeconds: null,
    createdAt: T0,
    updatedAt: T0,
    ...overrides,
  };
}
