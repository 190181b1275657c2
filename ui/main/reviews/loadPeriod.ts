/*
 * Gathering the stored data of many local days at once for the review engine: one range query
 * per table over the whole span (sessions, their events, tasks, interruptions) and one query per
 * table for the goals of the months touched, however many days are asked. Nothing here writes.
 */
import { dayKey, dayWindow, monthOfDay } from '../../shared/dates';
import type { FocusSession, FocusSessionEvent, Interruption } from '../../shared/session/records';
import type { LocalDb } from '../data';
import { loadGoalsOfMonths } from '../goals/repository';
import type { DayData, GoalDayView } from '../metrics/dayMetrics';
import {
  listInterruptionsReportedBetween,
  listSessionsStartedBetween,
  mapSessionEventRow,
  SESSION_EVENT_COLUMNS,
} from '../sessions/queries';
import type { DailyTask } from '../tasks/records';
import { listTasksBetween } from '../tasks/repository';
import { computePeriodReview, goalProgressAsOf } from './engine';
import type { GoalRecord, PeriodDays, PeriodReview } from './engine';
import { previousPeriod } from './periods';
import type { ReviewPeriod } from './periods';

export interface LoadPeriodOptions {
  /** The day the goal views' progress is taken at; the last requested day unless given. */
  progressAsOf?: string;
  /** When a running session's time is taken; now unless given. */
  nowMs?: number;
}

// The events of the sessions started in a window, read beside the sessions themselves.
const EVENTS_OF_SESSIONS_STARTED_BETWEEN_SQL = `SELECT ${SESSION_EVENT_COLUMNS.join(', ')} FROM focus_session_events WHERE session_id IN (SELECT id FROM focus_sessions WHERE started_at >= ? AND started_at < ?) ORDER BY session_id, seq`;

function groupBy<T>(items: readonly T[], keyOf: (item: T) => string): Map<string, T[]> {
  const groups = new Map<string, T[]>();
  for (const item of items) {
    const key = keyOf(item);
    const group = groups.get(key);
    if (group) group.push(item);
    else groups.set(key, [item]);
  }
  return groups;
}

/** The rows of a span as the queries answer them, before they are split into days. */
export interface PeriodRecords {
  sessions: readonly FocusSession[];
  /** Of those sessions, by session id, then seq. */
  events: readonly FocusSessionEvent[];
  tasks: readonly DailyTask[];
  interruptions: readonly Interruption[];
  goals: GoalRecord[];
}

/**
 * The day data of `days` from the records of their span. Each day's goal views hold every goal of
 * its month, whatever its status, so a goal completed or let go still shows the days it was
 * worked on.
 */
export function assemblePeriodDays(
  days: readonly string[],
  records: PeriodRecords,
  options: LoadPeriodOptions = {},
): PeriodDays {
  const eventsBySession = groupBy(records.events, (e) => e.sessionId);
  const sessionsByDay = groupBy(records.sessions, (s) => dayKey(s.startedAt));
  const tasksByDay = groupBy(records.tasks, (t) => t.scheduledDate);
  const interruptionsByDay = groupBy(records.interruptions, (i) => dayKey(i.reportedAt));
  const asOf = options.progressAsOf ?? days[days.length - 1] ?? '';
  const viewsByMonth = groupBy(
    records.goals.map((record): GoalDayView => ({
      goal: record.goal,
      progress: goalProgressAsOf(record, asOf),
      taskIds: new Set(record.tasks.map((t) => t.id)),
      goalTasks: record.tasks,
      goalSessions: record.sessions,
    })),
    (view) => view.goal.month,
  );
  const nowMs = options.nowMs ?? Date.now();
  return {
    days: days.map((day): DayData => {
      const daySessions = sessionsByDay.get(day) ?? [];
      return {
        day,
        nowMs,
        sessions: daySessions,
        // Ordered by session id, then seq, as one day's load reads them.
        events: daySessions
          .map((s) => s.id)
          .sort()
          .flatMap((id) => eventsBySession.get(id) ?? []),
        tasks: tasksByDay.get(day) ?? [],
        interruptions: interruptionsByDay.get(day) ?? [],
        goals: viewsByMonth.get(monthOfDay(day)) ?? [],
      };
    }),
    goals: records.goals,
  };
}

/** The day data of `days` (consecutive day keys, in order) and the goals of their months. */
export async function loadPeriodDays(
  db: LocalDb,
  days: readonly string[],
  options: LoadPeriodOptions = {},
): Promise<PeriodDays> {
  if (days.length === 0) return { days: [], goals: [] };
  const first = days[0]!;
  const last = days[days.length - 1]!;
  const start = dayWindow(first).startIso;
  const end = dayWindow(last).endIso;
  const [sessions, events, tasks, interruptions, goals] = await Promise.all([
    listSessionsStartedBetween(db, start, end),
    db.select(EVENTS_OF_SESSIONS_STARTED_BETWEEN_SQL, [start, end]),
    listTasksBetween(db, first, last),
    listInterruptionsReportedBetween(db, start, end),
    loadGoalsOfMonths(db, [...new Set(days.map(monthOfDay))]),
  ]);
  return assemblePeriodDays(
    days,
    { sessions, events: events.map(mapSessionEventRow), tasks, interruptions, goals },
    options,
  );
}

/** Only `days` out of a loaded span that holds them, with the span's goals. */
export function periodRange(span: PeriodDays, days: readonly string[]): PeriodDays {
  const byDay = new Map(span.days.map((d) => [d.day, d]));
  return {
    days: days.map((day) => {
      const data = byDay.get(day);
      if (!data) throw new Error(`periodRange: the span does not hold ${day}`);
      return data;
    }),
    goals: span.goals,
  };
}

/** The review of `period` from the data as it stands, compared with the period before. */
export async function computeLiveReview(
  db: LocalDb,
  period: ReviewPeriod,
  now: number,
): Promise<PeriodReview> {
  const today = dayKey(now);
  const previous = previousPeriod(period);
  const [range, previousRange] = await Promise.all([
    loadPeriodDays(db, period.days, {
      nowMs: now,
      progressAsOf: period.last < today ? period.last : today,
    }),
    loadPeriodDays(db, previous.days, { nowMs: now }),
  ]);
  return computePeriodReview({
    period,
    today,
    nowMs: now,
    range,
    previous: { period: previous, range: previousRange },
  });
}
