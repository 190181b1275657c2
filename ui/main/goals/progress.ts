/*
 * A goal's progress over its own month, computed from the goal's tasks and the completed sessions
 * on them; never stored. Rows of other months may be passed and are ignored. Framework-free.
 */
import { dayKey } from '../../shared/dates';
import type { FocusSession } from '../../shared/session/records';
import { isPlannedTask } from '../tasks/records';
import type { DailyTask } from '../tasks/records';
import type { GoalProgress, GoalUnit, MonthlyGoal } from './records';

const UNITS: Record<MonthlyGoal['targetType'], GoalUnit> = {
  DAYS_ACTIVE: 'days',
  SESSIONS: 'sessions',
  FOCUS_MINUTES: 'minutes',
  NONE: 'tasks',
};

/** The tasks scheduled in the goal's month: the ones its progress counts and its card lists. */
export function goalMonthTasks(goal: MonthlyGoal, tasks: readonly DailyTask[]): DailyTask[] {
  return tasks.filter((t) => t.scheduledDate.startsWith(`${goal.month}-`));
}

export function goalProgress(
  goal: MonthlyGoal,
  tasks: readonly DailyTask[],
  sessions: readonly FocusSession[],
): GoalProgress {
  const inMonth = (day: string) => day.startsWith(`${goal.month}-`);
  const monthTasks = goalMonthTasks(goal, tasks);
  // Every completed session counts, whatever its length; it belongs to the day it started on.
  const monthSessions = sessions
    .filter((s) => s.status === 'completed')
    .map((s) => ({ session: s, day: dayKey(s.startedAt) }))
    .filter(({ day }) => inMonth(day));
  const done = monthTasks.filter((t) => t.status === 'done');
  const tasksDone = done.length;
  const tasksTotal = monthTasks.filter(isPlannedTask).length;

  let current: number;
  switch (goal.targetType) {
    case 'DAYS_ACTIVE':
      current = new Set([...done.map((t) => t.scheduledDate), ...monthSessions.map((s) => s.day)])
        .size;
      break;
    case 'SESSIONS':
      current = monthSessions.length;
      break;
    case 'FOCUS_MINUTES':
      // The sum first, then one division: two sessions of 90 s make 3 minutes.
      current = Math.floor(
        monthSessions.reduce((sum, { session }) => sum + session.elapsedSeconds, 0) / 60,
      );
      break;
    default:
      current = tasksDone;
  }
  const target =
    goal.targetType === 'NONE' ? (tasksTotal === 0 ? null : tasksTotal) : goal.targetValue;
  const ratio = target === null || target === 0 ? null : Math.min(1, current / target);
  return { current, target, unit: UNITS[goal.targetType], ratio, tasksDone, tasksTotal };
}
