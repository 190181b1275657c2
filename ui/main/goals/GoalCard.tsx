import { Pencil, TrendingUp } from 'lucide-react';
import { useState } from 'react';
import { daysInMonth, formatMonthLabel, monthOfDay } from '../../shared/dates';
import { Badge, Button, Card, cx, Label, ProgressRing } from '../kit';
import { useAppStore } from '../store/appStore';
import { AddTaskForm } from '../tasks/AddTaskForm';
import { isPlannedTask } from '../tasks/records';
import { TaskRow } from '../tasks/TaskRow';
import { goalMonthTasks } from './progress';
import type { GoalStatus, GoalTargetType, GoalUnit, GoalView } from './records';

/** How many tasks a card lists until it is expanded. */
export const CARD_TASKS = 5;

const TYPE_CAPTIONS: Record<GoalTargetType, string> = {
  DAYS_ACTIVE: 'Days active',
  SESSIONS: 'Sessions',
  FOCUS_MINUTES: 'Focus minutes',
  NONE: 'Qualitative',
};

export const UNIT_LABELS: Record<GoalUnit, string> = {
  days: 'days',
  sessions: 'sessions',
  minutes: 'min',
  tasks: 'tasks',
};

const TOP_BARS: Record<GoalStatus, string> = {
  active: 'bg-linear-to-r from-plan to-focus',
  completed: 'bg-focus',
  abandoned: 'bg-hairline',
};

/**
 * Days left in the goal's month counting today, from the store's day: between 00:00 and 04:00 on
 * the 1st the day (and the goal's month) is still the old one, with one day left, not none.
 */
export function daysLeftOfDay(month: string, today: string): number {
  return daysInMonth(month) - Number(today.slice(8, 10)) + 1;
}

/**
 * One goal: its progress over its month, the tasks of that month and, while active in the
 * current month, a way to add one.
 */
export function GoalCard({
  view,
  onEdit,
  continuedInto,
}: {
  view: GoalView;
  onEdit: () => void;
  continuedInto?: string;
}) {
  const today = useAppStore((s) => s.today);
  const [expanded, setExpanded] = useState(false);
  const { goal, progress } = view;
  const unit = UNIT_LABELS[progress.unit];
  const percent = progress.ratio === null ? null : Math.round(progress.ratio * 100);
  const ringLabel =
    progress.target === null
      ? `${progress.current} ${unit}`
      : `${progress.current} of ${progress.target} ${unit}, ${percent ?? 0}%`;
  const thisMonth = goal.month === monthOfDay(today);
  // Today's tasks link only to a goal of today's month.
  const canAdd = thisMonth && goal.status === 'active';
  const daysLeft = daysLeftOfDay(goal.month, today);
  // The tasks its count covers: those of the goal's month. Carried and dropped rows are history:
  // their checkbox and mission button would act on a row that no longer is the task.
  const tasks = goalMonthTasks(goal, view.tasks).filter(isPlannedTask);
  const shown = expanded ? tasks : tasks.slice(0, CARD_TASKS);

  return (
    <article aria-label={goal.title}>
      <Card className="flex h-full flex-col overflow-hidden">
        <div className={cx('h-1 shrink-0', TOP_BARS[goal.status])} aria-hidden />
        <div className="flex flex-1 flex-col gap-4 p-4">
          <div className="flex items-start justify-between gap-2">
            <div className="flex flex-wrap items-center gap-1.5">
              <Badge tone="plan">
                <span className="capitalize">{goal.category}</span>
                {` · ${TYPE_CAPTIONS[goal.targetType]}`}
              </Badge>
              {goal.status === 'completed' ? <Badge tone="focus">Completed</Badge> : null}
              {goal.status === 'abandoned' ? <Badge>Let go</Badge> : null}
              {continuedInto ? (
                <Badge>{`Continued into ${formatMonthLabel(continuedInto)}`}</Badge>
              ) : null}
            </div>
            <Button variant="ghost" size="sm" aria-label={`Edit ${goal.title}`} onClick={onEdit}>
              <Pencil size={13} aria-hidden />
              Edit
            </Button>
          </div>

          <div>
            <h3 className="font-display text-lg font-semibold break-words text-fg">{goal.title}</h3>
            {goal.description ? (
              <p className="mt-1 text-sm break-words text-fg-muted">{goal.description}</p>
            ) : null}
          </div>

          <div className="flex items-center justify-between gap-4 rounded-lg border border-hairline bg-surface-mid/40 p-3">
            <div className="min-w-0">
              <Label>{goal.targetType === 'NONE' ? 'Tasks done' : 'Monthly target'}</Label>
              <div className="flex items-baseline gap-1.5">
                <span
                  className="font-display text-3xl font-semibold text-fg tabular-nums"
                  aria-label={ringLabel}
                >
                  {progress.current}
                </span>
                {progress.target !== null ? (
                  <span className="text-sm text-fg-muted">{`/ ${progress.target} ${unit}`}</span>
                ) : null}
              </div>
              <p className="mt-1 flex items-center gap-1.5 text-xs text-fg-muted">
                <TrendingUp size={13} className="shrink-0 text-focus-soft" aria-hidden />
                {percent === null
                  ? 'No tasks yet'
                  : `${percent}% achieved${
                      thisMonth
                        ? ` · ${daysLeft} ${daysLeft === 1 ? 'day' : 'days'} left this month`
                        : ''
                    }`}
              </p>
            </div>
            <ProgressRing value={progress.ratio} label={ringLabel} />
          </div>

          <div className="flex flex-col gap-2">
            <div className="flex items-center justify-between gap-2">
              <Label>{`Associated tasks · ${progress.tasksDone}/${progress.tasksTotal} done`}</Label>
              {tasks.length > CARD_TASKS ? (
                <button
                  type="button"
                  className="text-xs text-focus-soft hover:underline"
                  onClick={() => setExpanded(!expanded)}
                >
                  {expanded ? 'Show fewer' : `View all ${tasks.length}`}
                </button>
              ) : null}
            </div>
            {tasks.length === 0 ? (
              <p className="text-sm text-fg-muted">
                {canAdd ? "No tasks yet. Add today's first step below." : 'No tasks yet.'}
              </p>
            ) : (
              <ul className="-mx-3 flex flex-col">
                {shown.map((task) => (
                  <TaskRow key={task.id} task={task} />
                ))}
              </ul>
            )}
            {canAdd ? <AddTaskForm goalId={goal.id} /> : null}
          </div>
        </div>
      </Card>
    </article>
  );
}
