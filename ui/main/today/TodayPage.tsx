import { CalendarDays, Compass, ListTodo } from 'lucide-react';
import { formatDayKeyLong, monthOfDay } from '../../shared/dates';
import { Badge, Card } from '../kit';
import { useAppStore } from '../store/appStore';
import { AddTaskForm } from './AddTaskForm';
import { DailyPulse } from './DailyPulse';
import { LeftoversPanel } from './LeftoversPanel';
import { MissionCard } from './MissionCard';
import { NewMonthCard } from './NewMonthCard';
import { useSessionShortcuts } from './shortcuts';
import { TaskRow } from './TaskRow';

export const MOTTO = 'Getting distracted is expected. Returning is the skill.';

/** The day in one screen: leftovers, the mission and its session, today's tasks, the figures. */
export function TodayPage() {
  useSessionShortcuts();
  const today = useAppStore((s) => s.today);
  const goals = useAppStore((s) => s.goals);
  const target = goals.find(
    (g) => g.goal.month === monthOfDay(today) && g.goal.status === 'active',
  );
  const progress = target?.progress;

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-5 px-6 py-6">
      <NewMonthCard />
      <header className="flex items-start justify-between gap-4">
        <div className="min-w-0">
          <p className="flex flex-wrap items-center gap-2 text-sm text-fg-muted">
            <CalendarDays size={15} aria-hidden />
            <span>{formatDayKeyLong(today)}</span>
            {target ? (
              <>
                <span aria-hidden>•</span>
                <Badge tone="plan" className="max-w-full">
                  <span className="truncate">
                    {`Targeting: ${target.goal.title}${
                      progress && progress.target !== null
                        ? ` (${progress.current}/${progress.target} ${progress.unit})`
                        : ''
                    }`}
                  </span>
                </Badge>
              </>
            ) : null}
          </p>
          <h1 className="mt-1 font-display text-3xl font-semibold text-fg">Today's Focus Deck</h1>
        </div>
        <div className="hidden max-w-xs shrink-0 items-start gap-3 rounded-xl border border-hairline bg-surface-low px-4 py-3 xl:flex">
          <Compass size={18} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
          <div>
            <p className="font-mono text-[11px] tracking-[0.05em] text-fg-muted uppercase">
              Operating philosophy
            </p>
            <p className="text-sm text-fg">{`"${MOTTO}"`}</p>
          </div>
        </div>
      </header>
      <div className="grid grid-cols-1 gap-5 lg:grid-cols-12">
        <div className="flex min-w-0 flex-col gap-5 lg:col-span-7">
          <LeftoversPanel />
          <MissionCard />
        </div>
        <div className="flex min-w-0 flex-col gap-5 lg:col-span-5">
          <TodayFocusList />
          <DailyPulse />
        </div>
      </div>
    </div>
  );
}

export function TodayFocusList() {
  const tasks = useAppStore((s) => s.todayTasks);
  const goals = useAppStore((s) => s.goals);
  const done = tasks.filter((t) => t.status === 'done').length;
  return (
    <Card className="flex flex-col gap-3 p-5">
      <div className="flex items-center justify-between gap-2">
        <h2 className="font-display text-lg font-semibold text-fg">Today's Focus List</h2>
        <Badge tone="focus">{`${done} / ${tasks.length} done`}</Badge>
      </div>
      <p className="text-sm text-fg-muted">
        Tasks planned for today. Use the target icon to make one your mission.
      </p>
      {tasks.length > 0 ? (
        <ul className="-mx-3 flex flex-col gap-0.5">
          {tasks.map((task) => (
            <TaskRow
              key={task.id}
              task={task}
              context={goals.find((g) => g.goal.id === task.monthlyGoalId)?.goal.title ?? null}
            />
          ))}
        </ul>
      ) : (
        <p className="flex items-center gap-2 text-sm text-fg-subtle">
          <ListTodo size={16} aria-hidden />
          Nothing planned yet. What's one thing that would make today count?
        </p>
      )}
      <AddTaskForm autoFocus={tasks.length === 0} />
    </Card>
  );
}
