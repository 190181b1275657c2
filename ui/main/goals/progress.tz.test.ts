// Goal progress per target type, and the month a new goal belongs to, in every test zone: days
// and months follow the 04:00 rule in local time, across month borders.
import { describe, expect, it, vi } from 'vitest';
import type { FocusSession } from '../../shared/session/records';
import { makeDb, makeGoalView, makeSession, makeTask } from '../testing/builders';
import type { DailyTask } from '../tasks/records';
import { goalProgress } from './progress';
import type { GoalProgress, GoalTargetType } from './records';
import { createMonthlyGoal } from './repository';

/** Local wall-clock time in 2026 as an ISO instant; months are 1-based. */
const local = (mo: number, d: number, h = 12, mi = 0) =>
  new Date(2026, mo - 1, d, h, mi).toISOString();

const session = (
  startedAt: string,
  elapsedSeconds = 600,
  status: FocusSession['status'] = 'completed',
) => makeSession({ status, startedAt, elapsedSeconds, segmentStartedAt: null });
const task = (scheduledDate: string, status: DailyTask['status'] = 'todo') =>
  makeTask({ scheduledDate, status });

interface Case {
  name: string;
  type: GoalTargetType;
  target?: number;
  tasks?: DailyTask[];
  sessions?: FocusSession[];
  expected: Partial<GoalProgress>;
}

const CASES: Case[] = [
  {
    name: 'a done task and a session on the 3rd make one day; 02:00 on the 4th is the 3rd',
    type: 'DAYS_ACTIVE',
    target: 20,
    tasks: [task('2026-03-03', 'done'), task('2026-03-05', 'partial')],
    sessions: [session(local(3, 3, 10)), session(local(3, 4, 2))],
    expected: { current: 1, target: 20, unit: 'days', ratio: 0.05, tasksDone: 1, tasksTotal: 2 },
  },
  {
    name: 'a session at 04:00 on the 4th is a day of its own',
    type: 'DAYS_ACTIVE',
    target: 20,
    sessions: [session(local(3, 3, 10)), session(local(3, 4, 4))],
    expected: { current: 2 },
  },
  {
    name: 'a 20-second session counts; cancelled and paused ones never do',
    type: 'SESSIONS',
    target: 10,
    sessions: [
      session(local(3, 3), 20),
      session(local(3, 4), 900, 'cancelled'),
      session(local(3, 5), 900, 'paused'),
    ],
    expected: { current: 1, target: 10, unit: 'sessions', ratio: 0.1 },
  },
  {
    name: '14 sessions of a target of 10 cap only the ratio',
    type: 'SESSIONS',
    target: 10,
    sessions: Array.from({ length: 14 }, (_, i) => session(local(3, i + 1))),
    expected: { current: 14, ratio: 1 },
  },
  {
    name: 'minutes are summed first: 90 s and 90 s make 3',
    type: 'FOCUS_MINUTES',
    target: 600,
    sessions: [session(local(3, 3), 90), session(local(3, 4), 90)],
    expected: { current: 3, target: 600, unit: 'minutes', ratio: 3 / 600 },
  },
  {
    name: 'a session at 01:30 on 1 April is March; at 04:00 it is April',
    type: 'SESSIONS',
    target: 10,
    sessions: [session(local(4, 1, 1, 30)), session(local(4, 1, 4)), session(local(2, 28, 23))],
    expected: { current: 1 },
  },
  {
    name: 'no number and no planned task of the month: no target, no ratio',
    type: 'NONE',
    tasks: [task('2026-03-03', 'moved'), task('2026-03-04', 'skipped'), task('2026-04-01', 'done')],
    expected: { current: 0, target: null, ratio: null, unit: 'tasks', tasksTotal: 0 },
  },
  {
    name: 'no number: 2 done of 3 planned',
    type: 'NONE',
    tasks: [
      task('2026-03-03', 'done'),
      task('2026-03-31', 'done'),
      task('2026-03-04'),
      task('2026-03-04', 'moved'),
      task('2026-02-28', 'done'),
    ],
    expected: { current: 2, target: 3, ratio: 2 / 3, tasksDone: 2, tasksTotal: 3 },
  },
];

describe('goalProgress', () => {
  it.each(CASES)('$name', ({ type, target, tasks = [], sessions = [], expected }) => {
    const goal = makeGoalView({
      month: '2026-03',
      targetType: type,
      targetValue: type === 'NONE' ? null : (target ?? 1),
    }).goal;
    expect(goalProgress(goal, tasks, sessions)).toMatchObject(expected);
  });
});

describe('createMonthlyGoal', () => {
  it.each([
    [local(6, 1, 3, 30), '2026-05'],
    [local(6, 1, 4, 0), '2026-06'],
    [local(1, 1, 0, 15), '2025-12'],
  ])('a goal created at %s belongs to %s', async (at, month) => {
    const execute = vi.fn(() => Promise.resolve({ rowsAffected: 1 }));
    const db = makeDb({ execute });
    const goal = await createMonthlyGoal(db, { title: 'Run', targetType: 'NONE' }, Date.parse(at));
    expect(goal.month).toBe(month);
    expect(execute).toHaveBeenCalledWith(
      expect.stringContaining('INSERT INTO monthly_goals'),
      expect.arrayContaining([month, 'active', at]),
    );
  });
});
