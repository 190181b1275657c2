/*
 * One local day's figures, `DayMetrics` version 1, built from its raw records. The same builder
 * serves the Day Wrap (live and as the stored snapshot), the Daily Pulse and the reviews (single
 * days and ranges merged into one `DayData`). The object is also the stored snapshot format, so
 * its keys are created in their fixed order at every level. Framework-free; no clock and no
 * database: a running session's time is taken at the input's `nowMs`.
 */
import { dayKey, dayWindow } from '../../shared/dates';
import { sessionElapsedSeconds } from '../../shared/session/model';
import type { SessionClock } from '../../shared/session/model';
import type {
  FocusSession,
  FocusSessionEvent,
  Interruption,
  SessionStatus,
} from '../../shared/session/records';
import { goalProgress } from '../goals/progress';
import type { GoalProgress, GoalUnit, MonthlyGoal } from '../goals/records';
import type { DailyTask, TaskStatus } from '../tasks/records';

/** An interruption counts as returned within the window after at most 30 minutes. */
export const RETURN_WINDOW_SECONDS = 1800;
/** Completed sessions of at least a minute count as focus sessions; shorter ones are short. */
export const COUNTED_SESSION_SECONDS = 60;

/** One active goal of the day's month, with everything its progress is computed from. */
export interface GoalDayView {
  goal: MonthlyGoal;
  progress: GoalProgress;
  taskIds: ReadonlySet<string>;
  /** Every task of the goal, any month. */
  goalTasks: readonly DailyTask[];
  /** The completed sessions on those tasks. */
  goalSessions: readonly FocusSession[];
}

/** A goal's day view from its tasks (any month) and the completed sessions on them. */
export function goalDayView(
  goal: MonthlyGoal,
  goalTasks: readonly DailyTask[],
  goalSessions: readonly FocusSession[],
): GoalDayView {
  return {
    goal,
    progress: goalProgress(goal, goalTasks, goalSessions),
    taskIds: new Set(goalTasks.map((t) => t.id)),
    goalTasks,
    goalSessions,
  };
}

/** The gathered input of the builder. */
export interface DayData {
  day: string;
  nowMs: number;
  /** Started within the day window, in start order. */
  sessions: readonly FocusSession[];
  /** Of exactly those sessions, by session id, then `seq`. */
  events: readonly FocusSessionEvent[];
  /** Scheduled on the day, in task order. */
  tasks: readonly DailyTask[];
  /** Reported within the day window, in report order. */
  interruptions: readonly Interruption[];
  goals: readonly GoalDayView[];
}

export interface DayMetrics {
  version: 1;
  day: string;
  focus: {
    seconds: number;
    sessions: number;
    shortSessions: number;
    cancelledSessions: number;
    legacySessions: number;
    inProgress: { sessionId: string; status: SessionStatus; elapsedSeconds: number } | null;
  };
  tasks: {
    planned: number;
    done: number;
    partial: number;
    carried: number;
    dropped: number;
    open: number;
    important: number;
    importantDone: number;
    carriedIn: number;
    plannedMinutes: number;
  };
  interruptions: {
    total: number;
    returned: number;
    returnedWithinWindow: number;
    returnRate: number | null;
    medianReturnSeconds: number | null;
    byCategory: Record<string, number>;
  };
  breaks: { count: number; seconds: number };
  away: {
    count: number;
    seconds: number;
    focusCreditedSeconds: number;
    resolutions: Record<string, number>;
    pending: number;
  };
  perTask: Array<{ taskId: string | null; focusSeconds: number; sessions: number }>;
  goals: Array<{
    goalId: string;
    countedToday: boolean;
    focusSecondsToday: number;
    tasksDoneToday: number;
    current: number;
    target: number | null;
    unit: GoalUnit;
  }>;
}

/**
 * The part of a live session's focus that belongs to `day`, at `nowMs`: all of it for a session
 * started on that day; for one started on an earlier day only its running segment's time since
 * the day began (a session paused since then adds nothing), as its stored figures will count it
 * for the day it started.
 */
export function liveFocusSecondsOfDay(
  session: SessionClock & Pick<FocusSession, 'startedAt'>,
  day: string,
  nowMs: number,
): number {
  if (dayKey(new Date(session.startedAt)) === day) return sessionElapsedSeconds(session, nowMs);
  if (session.segmentStartedAt === null) return 0;
  const from = Math.max(Date.parse(session.segmentStartedAt), Date.parse(dayWindow(day).startIso));
  return Math.max(0, (nowMs - from) / 1000);
}

/** The middle value; for an even count the mean of the two middle ones, halves rounded up. */
export function medianSeconds(values: readonly number[]): number | null {
  if (values.length === 0) return null;
  const sorted = [...values].sort((a, b) => a - b);
  const m = Math.floor(sorted.length / 2);
  if (sorted.length % 2 === 1) return sorted[m]!;
  return Math.floor((sorted[m - 1]! + sorted[m]!) / 2 + 0.5);
}

const count = <T>(items: readonly T[], test: (item: T) => boolean) =>
  items.reduce((n, item) => (test(item) ? n + 1 : n), 0);

const sum = <T>(items: readonly T[], value: (item: T) => number) =>
  items.reduce((total, item) => total + value(item), 0);

/** A payload number as written by the session code; anything else adds nothing. */
const payloadNumber = (event: FocusSessionEvent, key: string) => {
  const value = Number(event.payload[key]);
  return Number.isFinite(value) ? value : 0;
};

/** Counts per key, keys in order of first appearance (own properties, whatever the text). */
function tally(keys: readonly string[]): Record<string, number> {
  const counts = new Map<string, number>();
  for (const key of keys) counts.set(key, (counts.get(key) ?? 0) + 1);
  return Object.fromEntries(counts);
}

export function buildDayMetrics(data: DayData): DayMetrics {
  const { sessions, events, tasks, interruptions } = data;
  const completed = sessions.filter((s) => s.status === 'completed');
  const counted = count(completed, (s) => s.elapsedSeconds >= COUNTED_SESSION_SECONDS);
  const withEvents = new Set(events.map((e) => e.sessionId));
  const active = sessions.find((s) => s.status === 'running' || s.status === 'paused');

  const eventsOf = (type: FocusSessionEvent['type']) => events.filter((e) => e.type === type);
  const gaps = eventsOf('sleep_gap');
  const resolved = eventsOf('sleep_gap_resolved');

  const returned = interruptions.filter(
    (i) => i.returnedAt !== null && i.timeToReturnSeconds !== null,
  );
  const returnedWithinWindow = count(
    returned,
    (i) => (i.timeToReturnSeconds ?? 0) <= RETURN_WINDOW_SECONDS,
  );

  // Per task of the completed sessions; the sort is stable, so ties keep first-session order.
  const perTask = new Map<string | null, { focusSeconds: number; sessions: number }>();
  for (const s of completed) {
    const entry = perTask.get(s.taskId) ?? { focusSeconds: 0, sessions: 0 };
    entry.focusSeconds += s.elapsedSeconds;
    entry.sessions += 1;
    perTask.set(s.taskId, entry);
  }

  const isStatus = (status: TaskStatus) => (t: DailyTask) => t.status === status;

  return {
    version: 1,
    day: data.day,
    focus: {
      seconds: sum(completed, (s) => s.elapsedSeconds),
      sessions: counted,
      shortSessions: completed.length - counted,
      cancelledSessions: count(sessions, (s) => s.status === 'cancelled'),
      legacySessions: count(sessions, (s) => !withEvents.has(s.id)),
      inProgress: active
        ? {
            sessionId: active.id,
            status: active.status,
            elapsedSeconds: Math.floor(sessionElapsedSeconds(active, data.nowMs)),
          }
        : null,
    },
    tasks: {
      planned: tasks.length,
      done: count(tasks, isStatus('done')),
      partial: count(tasks, isStatus('partial')),
      carried: count(tasks, isStatus('moved')),
      dropped: count(tasks, isStatus('skipped')),
      open: count(tasks, isStatus('todo')),
      important: count(tasks, (t) => t.importance === 'high'),
      importantDone: count(tasks, (t) => t.importance === 'high' && t.status === 'done'),
      carriedIn: count(tasks, (t) => t.carriedFromTaskId !== null),
      plannedMinutes: sum(
        tasks.filter((t) => t.status !== 'moved' && t.status !== 'skipped'),
        (t) => t.estimatedMinutes ?? 0,
      ),
    },
    interruptions: {
      total: interruptions.length,
      returned: returned.length,
      returnedWithinWindow,
      returnRate: interruptions.length === 0 ? null : returnedWithinWindow / interruptions.length,
      medianReturnSeconds: medianSeconds(returned.map((i) => i.timeToReturnSeconds ?? 0)),
      byCategory: tally(interruptions.map((i) => i.category ?? 'none')),
    },
    breaks: {
      count: eventsOf('break_start').length,
      seconds: sum(eventsOf('break_end'), (e) => payloadNumber(e, 'seconds')),
    },
    away: {
      count: gaps.length,
      seconds: sum(gaps, (e) => payloadNumber(e, 'seconds')),
      focusCreditedSeconds: sum(resolved, (e) => payloadNumber(e, 'credited_seconds')),
      resolutions: tally(resolved.map((e) => String(e.payload.resolution))),
      pending: Math.max(0, gaps.length - resolved.length),
    },
    perTask: [...perTask]
      .map(([taskId, entry]) => ({
        taskId,
        focusSeconds: entry.focusSeconds,
        sessions: entry.sessions,
      }))
      .sort((a, b) => b.focusSeconds - a.focusSeconds),
    goals: data.goals.map((view) => {
      const goalSessions = completed.filter((s) => s.taskId !== null && view.taskIds.has(s.taskId));
      const tasksDoneToday = count(
        tasks,
        (t) => t.monthlyGoalId === view.goal.id && t.status === 'done',
      );
      return {
        goalId: view.goal.id,
        countedToday: tasksDoneToday > 0 || goalSessions.length > 0,
        focusSecondsToday: sum(goalSessions, (s) => s.elapsedSeconds),
        tasksDoneToday,
        current: view.progress.current,
        target: view.progress.target,
        unit: view.progress.unit,
      };
    }),
  };
}

/** What a wrap will change: the new status per task id and the copies it will insert. */
export interface TaskChanges {
  statusById: ReadonlyMap<string, TaskStatus>;
  added?: readonly DailyTask[];
}

/**
 * The day's data as it will be after `changes`: statuses replaced in the day's tasks and in each
 * goal's tasks, and the added copies counted toward their goals (not toward the day: they land on
 * another day). Goal progress is recomputed over the changed tasks.
 */
export function overlayTaskChanges(data: DayData, changes: TaskChanges): DayData {
  const added = changes.added ?? [];
  const { statusById } = changes;
  if (statusById.size === 0 && added.length === 0) return data;
  const replace = (task: DailyTask): DailyTask => {
    const status = statusById.get(task.id);
    return status === undefined ? task : { ...task, status };
  };
  return {
    ...data,
    tasks: data.tasks.map(replace),
    goals: data.goals.map((view) => {
      const goalTasks = [
        ...view.goalTasks.map(replace),
        ...added.filter((t) => t.monthlyGoalId === view.goal.id),
      ];
      return goalDayView(view.goal, goalTasks, view.goalSessions);
    }),
  };
}
