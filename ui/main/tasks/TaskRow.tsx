import { Crosshair, Star } from 'lucide-react';
import { formatShortDay } from '../../shared/dates';
import { Checkbox, cx } from '../kit';
import { useAppStore } from '../store/appStore';
import type { DailyTask } from './records';

/** One task: done box, title, where it stands, and the way to make it the mission. */
export function TaskRow({ task, context }: { task: DailyTask; context?: string | null }) {
  const today = useAppStore((s) => s.today);
  const isMission = useAppStore((s) => s.mission?.task.id === task.id);
  const sessionActive = useAppStore((s) => s.activeSession !== null);
  const toggleTask = useAppStore((s) => s.toggleTask);
  const setMission = useAppStore((s) => s.setMission);
  const done = task.status === 'done';

  const details = [
    isMission ? '● Current mission' : (context ?? null),
    task.status === 'partial' ? 'Partly done' : null,
    task.scheduledDate !== today ? formatShortDay(task.scheduledDate) : null,
  ].filter((d): d is string => Boolean(d));
  const carried = task.carriedFromTaskId !== null && !done;

  return (
    <li
      className={cx(
        'flex items-center gap-3 rounded-lg border-l-2 px-3 py-2',
        isMission ? 'border-focus bg-surface-mid/60' : 'border-transparent',
      )}
    >
      <Checkbox
        checked={done}
        onChange={() => void toggleTask(task)}
        label={`Mark "${task.title}" ${done ? 'not done' : 'done'}`}
      />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-1.5">
          {task.importance === 'high' ? (
            <Star
              size={13}
              className="shrink-0 fill-recovery text-recovery"
              aria-label="Important"
              role="img"
            />
          ) : null}
          <span
            className={cx('truncate text-sm', done ? 'text-fg-muted line-through' : 'text-fg')}
            title={task.title}
          >
            {task.title}
          </span>
        </div>
        {carried || details.length > 0 ? (
          <div className="truncate text-xs text-fg-muted">
            {carried ? (
              <span className="text-recovery">
                Carried forward • No pressure{details.length > 0 ? ' · ' : ''}
              </span>
            ) : null}
            {details.join(' · ')}
          </div>
        ) : null}
      </div>
      {task.estimatedMinutes !== null ? (
        <span className="shrink-0 rounded-sm bg-surface-high px-1.5 py-0.5 font-mono text-[11px] text-fg-muted">
          {`${task.estimatedMinutes}m`}
        </span>
      ) : null}
      {!isMission && !done ? (
        <button
          type="button"
          aria-label={`Set "${task.title}" as current mission`}
          title={sessionActive ? 'Finish the current session first' : 'Set as current mission'}
          disabled={sessionActive}
          onClick={() => void setMission(task.id)}
          className="flex size-7 shrink-0 items-center justify-center rounded-md text-fg-muted transition-colors duration-150 enabled:hover:bg-surface-high enabled:hover:text-focus-soft disabled:cursor-not-allowed disabled:opacity-40"
        >
          <Crosshair size={15} aria-hidden />
        </button>
      ) : null}
    </li>
  );
}
