import { ArrowRight, Moon } from 'lucide-react';
import { dayKey, formatDuration } from '../../shared/dates';
import { useClockValue } from '../../shared/hooks/useNow';
import { Badge, Card, Label, ProgressBar } from '../kit';
import { liveFocusSecondsOfDay } from '../metrics/dayMetrics';
import { useAppStore } from '../store/appStore';

/** Today's figures; the part of the live session that belongs to today adds to "Focused" only. */
export function DailyPulse() {
  const stats = useAppStore((s) => s.todayStats);
  const session = useAppStore((s) => s.activeSession);
  const today = useAppStore((s) => s.today);
  const running = session?.status === 'running';
  const liveAt = (now: number) => (session ? liveFocusSecondsOfDay(session, today, now) : 0);
  // Read each second while the session runs; the card renders when a figure's text changes.
  const focused = useClockValue(running, 1000, (now) =>
    formatDuration(stats.focusSeconds + liveAt(now)),
  );
  const liveCounts = useClockValue(running, 1000, (now) => liveAt(now) > 0);
  const ratio = stats.tasksPlanned > 0 ? stats.tasksDone / stats.tasksPlanned : 0;
  const tiles: Array<[string, string]> = [
    ['Focused', focused],
    ['Sessions', String(stats.sessionsCompleted)],
    ['Tasks', `${stats.tasksDone}/${stats.tasksPlanned}`],
  ];
  return (
    <Card className="flex flex-col gap-4 p-5">
      <div className="flex items-center justify-between gap-2">
        <h2 className="font-display text-lg font-semibold text-fg">Daily Pulse</h2>
        {session ? (
          <Badge tone={session.status === 'running' ? 'focus' : 'recovery'}>
            {session.status === 'running' ? 'In session' : 'Paused'}
          </Badge>
        ) : null}
      </div>
      <div className="grid grid-cols-3 gap-2">
        {tiles.map(([label, value]) => (
          <div
            key={label}
            className="rounded-lg border border-hairline bg-surface-mid/40 px-3 py-2"
          >
            <Label>{label}</Label>
            <p className="font-mono text-lg font-semibold text-fg tabular-nums">{value}</p>
          </div>
        ))}
      </div>
      <ProgressBar value={ratio} label="Tasks done today" />
      <div className="flex items-center justify-between gap-2 font-mono text-xs text-fg-muted">
        <span>{`Planned: ${formatDuration(stats.plannedMinutes * 60)}`}</span>
        {session && (liveCounts || dayKey(new Date(session.startedAt)) === today) ? (
          <span>Includes the live session</span>
        ) : null}
      </div>
      <DayWrapEntry />
    </Card>
  );
}

/* The way into the evening's Day Wrap of today. */
export function DayWrapEntry() {
  const status = useAppStore((s) => s.todayReflection?.status);
  const today = useAppStore((s) => s.today);
  const openDayWrap = useAppStore((s) => s.openDayWrap);
  const subline =
    status === 'completed'
      ? 'Wrapped — open to review or edit'
      : status === 'draft'
        ? 'Draft saved — pick up where you left off'
        : '2-minute wind-down ritual';
  return (
    <div className="flex flex-col gap-2">
      <button
        type="button"
        onClick={() => openDayWrap(today)}
        className="flex w-full items-center gap-3 rounded-lg border border-plan/40 bg-plan/10 px-4 py-3 text-left transition-colors duration-150 hover:bg-plan/15"
      >
        <Moon size={18} className="shrink-0 text-plan-soft" aria-hidden />
        <span className="min-w-0 flex-1">
          <span className="block text-sm font-medium text-fg">Day Wrap &amp; Reflect</span>
          <span className="block text-xs text-plan-soft">{subline}</span>
        </span>
        <ArrowRight size={16} className="shrink-0 text-plan-soft" aria-hidden />
      </button>
      {status !== 'completed' ? (
        <p className="text-xs text-fg-subtle">
          Wrap up your day in 2 minutes when you're done. No guilt on uncompleted slots.
        </p>
      ) : null}
    </div>
  );
}
