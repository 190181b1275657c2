import { ArrowDown, CircleCheck, Clock, Forward, ShieldCheck } from 'lucide-react';
import { useState } from 'react';
import { relativeDayLabel } from '../../shared/dates';
import { Badge, Button, Card } from '../kit';
import { useAppStore } from '../store/appStore';
import { readLaterIds, writeLaterIds } from '../tasks/leftovers';

function weekdayName(day: string): string {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y ?? 1970, (m ?? 1) - 1, d ?? 1, 12).toLocaleDateString(undefined, {
    weekday: 'long',
  });
}

/** Last week's unfinished tasks, to carry into today, drop, or put off until tomorrow. */
export function LeftoversPanel() {
  const today = useAppStore((s) => s.today);
  const leftovers = useAppStore((s) => s.leftovers);
  const goals = useAppStore((s) => s.goals);
  const carryLeftover = useAppStore((s) => s.carryLeftover);
  const dropLeftover = useAppStore((s) => s.dropLeftover);
  const carryAllLeftovers = useAppStore((s) => s.carryAllLeftovers);
  const [later, setLater] = useState(() => ({ day: today, ids: readLaterIds(today) }));
  const [caughtUpDay, setCaughtUpDay] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  // A new day reads its own list (state adjusted while rendering, as React recommends).
  if (later.day !== today) setLater({ day: today, ids: readLaterIds(today) });
  const laterIds = later.day === today ? later.ids : readLaterIds(today);

  const visible = leftovers?.tasks.filter((t) => !laterIds.has(t.id)) ?? [];
  // The day the panel last showed, so that clearing it leaves the caught-up bar.
  if (visible.length > 0 && leftovers && caughtUpDay !== leftovers.day) {
    setCaughtUpDay(leftovers.day);
  }

  const act = async (action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } finally {
      setBusy(false);
    }
  };

  if (visible.length === 0 || !leftovers) {
    if (caughtUpDay === null) return null;
    const label = relativeDayLabel(caughtUpDay, today);
    return (
      <div
        role="status"
        aria-live="polite"
        className="flex items-center gap-2 rounded-lg border border-hairline bg-surface-low px-4 py-2.5 text-sm text-fg-muted"
      >
        <CircleCheck size={16} className="shrink-0 text-focus-soft" aria-hidden />
        <span className="flex-1">{` All caught up from ${label === 'Yesterday' ? 'yesterday' : label}.`}</span>
        <Button variant="ghost" size="sm" onClick={() => setCaughtUpDay(null)}>
          Deck clear
        </Button>
      </div>
    );
  }

  const putOff = (id: string) => {
    const ids = new Set(laterIds).add(id);
    writeLaterIds(today, ids);
    setLater({ day: today, ids });
  };
  const weekday = weekdayName(leftovers.day);
  const heading =
    relativeDayLabel(leftovers.day, today) === 'Yesterday'
      ? "Yesterday's leftovers"
      : `Leftovers from ${weekday}`;

  return (
    <Card aria-labelledby="leftovers-heading" className="flex flex-col gap-3 p-5">
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone="recovery">Gentle handoff</Badge>
        <span className="font-mono text-xs text-fg-muted">
          {`${visible.length} pending from ${weekday}`}
        </span>
      </div>
      <div>
        <h2 id="leftovers-heading" className="font-display text-lg font-semibold text-fg">
          {heading}
        </h2>
        <p className="text-sm text-fg-muted">
          A few things are still waiting for you. Unfinished work is normal—decide what belongs in
          today's rhythm.
        </p>
      </div>
      {visible.length > 1 ? (
        <Button
          variant="subtle"
          className="self-start"
          disabled={busy}
          onClick={() => void act(() => carryAllLeftovers(visible.map((t) => t.id)))}
        >
          <Forward size={16} aria-hidden />
          Carry all to today
        </Button>
      ) : null}
      <ul className="flex flex-col divide-y divide-hairline">
        {visible.map((task) => {
          const goal = goals.find((g) => g.goal.id === task.monthlyGoalId)?.goal.title;
          const parts = [
            relativeDayLabel(task.scheduledDate, today),
            goal,
            task.status === 'partial' ? 'Partly done' : undefined,
          ].filter((p): p is string => Boolean(p));
          return (
            <li key={task.id} className="flex flex-wrap items-center gap-3 py-2.5">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm text-fg" title={task.title}>
                  {task.title}
                </p>
                <p className="flex items-center gap-1 truncate text-xs text-fg-muted">
                  {parts.join(' / ')}
                  {task.estimatedMinutes !== null ? (
                    <>
                      {' / '}
                      <Clock size={11} aria-hidden />
                      {`${task.estimatedMinutes}m estimated`}
                    </>
                  ) : null}
                </p>
              </div>
              <div className="flex shrink-0 gap-1">
                <Button
                  size="sm"
                  disabled={busy}
                  onClick={() => void act(() => carryLeftover(task.id))}
                >
                  <ArrowDown size={13} aria-hidden />
                  Carry to today
                </Button>
                <Button
                  size="sm"
                  variant="ghost"
                  disabled={busy}
                  onClick={() => void act(() => dropLeftover(task.id))}
                >
                  Drop
                </Button>
                <Button size="sm" variant="ghost" onClick={() => putOff(task.id)}>
                  Later
                </Button>
              </div>
            </li>
          );
        })}
      </ul>
      <p className="flex items-center gap-2 text-xs text-fg-muted">
        <ShieldCheck size={14} aria-hidden />
        Carrying a task forward preserves your focus history without broken streaks or penalties.
      </p>
    </Card>
  );
}
