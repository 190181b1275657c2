/*
 * The two focus charts: the week's seven columns (a fixed 460 × 160 drawing) and the month's
 * day-by-day timeline. Both say in words what they draw, for screen readers, and either can
 * switch to the table of its days.
 */
import { formatDuration, formatShortDay } from '../../shared/dates';
import { cx } from '../kit';
import type { DayRow } from './engine';
import { countOf, dayNumber, shortWeekday } from './pageText';

/** The first elapsed day with the most focus, when that is above 0. */
export function peakOf(days: readonly DayRow[]): DayRow | null {
  let peak: DayRow | null = null;
  for (const day of days) {
    if (day.state === 'upcoming') continue;
    if (day.focusSeconds > (peak?.focusSeconds ?? 0)) peak = day;
  }
  return peak;
}

const GUIDES = [20, 60, 100];
const BASELINE = 140;
const BAR_MAX = 111;

/** "Daily focus: Mon 25m, Tue 0m, …, Sun not yet." */
export function weekChartText(days: readonly DayRow[]): string {
  if (days.every((d) => d.state === 'upcoming')) return 'No days of this week have started yet.';
  const parts = days.map((d) =>
    d.state === 'upcoming'
      ? `${shortWeekday(d.day)} not yet`
      : `${shortWeekday(d.day)} ${formatDuration(d.focusSeconds)}`,
  );
  return `Daily focus: ${parts.join(', ')}.`;
}

export function WeekChart({ days }: { days: readonly DayRow[] }) {
  const peak = peakOf(days);
  return (
    <svg
      role="img"
      aria-label={weekChartText(days)}
      viewBox="0 0 460 160"
      className="h-auto w-full max-w-[460px] self-center"
    >
      {GUIDES.map((y) => (
        <line
          key={y}
          x1={0}
          x2={460}
          y1={y}
          y2={y}
          stroke="var(--color-hairline)"
          strokeDasharray="3 4"
        />
      ))}
      <line x1={0} x2={460} y1={BASELINE} y2={BASELINE} stroke="var(--color-hairline-strong)" />
      {days.map((d, i) => {
        const cx = 39 + 65 * i;
        const isPeak = d === peak;
        const upcoming = d.state === 'upcoming';
        const height =
          upcoming || d.focusSeconds <= 0
            ? 0
            : Math.max(4, Math.round((d.focusSeconds / (peak?.focusSeconds ?? 1)) * BAR_MAX));
        const labelFill = isPeak ? 'var(--color-focus-soft)' : 'var(--color-fg-muted)';
        return (
          <g key={d.day}>
            {upcoming ? null : height > 0 ? (
              <rect
                x={cx - 14}
                y={BASELINE - height}
                width={28}
                height={height}
                rx={4}
                fill={isPeak ? 'var(--color-focus)' : 'var(--color-hairline-strong)'}
              />
            ) : (
              <rect
                x={cx - 14}
                y={BASELINE - 3}
                width={28}
                height={3}
                rx={1}
                fill="var(--color-surface-high)"
              />
            )}
            <text
              x={cx}
              y={BASELINE - Math.max(height, 3) - 6}
              textAnchor="middle"
              fontSize={11}
              fontFamily="var(--font-mono)"
              fill={labelFill}
            >
              {upcoming ? '—' : formatDuration(d.focusSeconds)}
            </text>
            <text x={cx} y={156} textAnchor="middle" fontSize={11} fill={labelFill}>
              {shortWeekday(d.day)}
            </text>
          </g>
        );
      })}
    </svg>
  );
}

/** The day indexes that get a label under the timeline, besides the peak's own. */
export function timelineLabels(count: number, peakIndex: number | null): number[] {
  const wanted = [0, 4, 9, 14, 19, 24, count - 1];
  return [...new Set(wanted)].filter(
    (i) => i >= 0 && i < count && (peakIndex === null || Math.abs(i - peakIndex) > 2),
  );
}

/** "Focus per day: Mar 1 25m, Mar 2 0m; 29 days still to come." */
export function monthChartText(days: readonly DayRow[]): string {
  const elapsed = days.filter((d) => d.state !== 'upcoming');
  if (elapsed.length === 0) return 'No days of this month have started yet.';
  const upcoming = days.length - elapsed.length;
  const parts = elapsed.map((d) => `${formatShortDay(d.day)} ${formatDuration(d.focusSeconds)}`);
  return `Focus per day: ${parts.join(', ')}${upcoming > 0 ? `; ${countOf(upcoming, 'day')} still to come` : ''}.`;
}

export function MonthTimeline({ days }: { days: readonly DayRow[] }) {
  const peak = peakOf(days);
  const peakIndex = peak ? days.indexOf(peak) : null;
  const labels = new Set(timelineLabels(days.length, peakIndex));
  const peakSeconds = peak?.focusSeconds ?? 0;
  const guides = [
    { at: 100, seconds: peakSeconds },
    { at: 50, seconds: peakSeconds / 2 },
    { at: 0, seconds: 0 },
  ];
  return (
    <div role="img" aria-label={monthChartText(days)} className="flex flex-col gap-1.5">
      <div className="relative ml-12 h-40">
        {guides.map(({ at, seconds }) => (
          <div
            key={at}
            aria-hidden
            className={cx(
              'absolute inset-x-0 border-t',
              at === 0 ? 'border-hairline-strong' : 'border-dashed border-hairline',
            )}
            style={{ bottom: `${at}%` }}
          >
            {peakSeconds > 0 ? (
              <span className="absolute -left-12 w-10 -translate-y-1/2 text-right font-mono text-[10px] text-fg-muted">
                {formatDuration(seconds)}
              </span>
            ) : null}
          </div>
        ))}
        <div className="absolute inset-0 flex items-end gap-[2px]">
          {days.map((d) => {
            const upcoming = d.state === 'upcoming';
            const isPeak = d === peak;
            const height =
              d.focusSeconds > 0 && peakSeconds > 0
                ? Math.max(3, Math.round((d.focusSeconds / peakSeconds) * 100))
                : 0;
            const title = `${formatShortDay(d.day)} · ${upcoming ? 'upcoming' : formatDuration(d.focusSeconds)}${isPeak ? ' · peak' : ''}`;
            return (
              <div
                key={d.day}
                title={title}
                className="relative flex h-full min-w-0 flex-1 items-end justify-center"
              >
                {upcoming ? (
                  <div className="h-[15%] w-full rounded-sm border border-dashed border-hairline-strong" />
                ) : height > 0 ? (
                  <div
                    className={cx(
                      'relative w-full rounded-t-sm',
                      isPeak ? 'bg-focus-soft' : 'bg-focus/55',
                    )}
                    style={{ height: `${height}%` }}
                  >
                    {isPeak ? (
                      <Dot className="absolute -top-3 left-1/2 -translate-x-1/2 bg-recovery" />
                    ) : null}
                  </div>
                ) : (
                  <span className="mb-0.5 size-1 rounded-full bg-fg-subtle" />
                )}
              </div>
            );
          })}
        </div>
      </div>
      <div aria-hidden className="ml-12 flex gap-[2px] font-mono text-[10px]">
        {days.map((d, i) => (
          <div key={d.day} className="relative h-4 min-w-0 flex-1">
            {i === peakIndex ? (
              <span className="absolute left-1/2 -translate-x-1/2 whitespace-nowrap text-focus-soft">
                {`${dayNumber(d.day)} (Peak)`}
              </span>
            ) : labels.has(i) ? (
              <span className="absolute left-1/2 -translate-x-1/2 text-fg-muted">
                {dayNumber(d.day)}
              </span>
            ) : null}
          </div>
        ))}
      </div>
    </div>
  );
}

function Dot({ className }: { className: string }) {
  return <span aria-hidden className={cx('block size-1.5 rounded-full', className)} />;
}

/**
 * The focus of each day as a table, the charts' other form: the day as `dayText` writes it, its
 * focus (`upcoming` for a day still to come) and, with `sessions`, its sessions.
 */
export function FocusTable({
  days,
  dayText,
  upcoming,
  sessions = false,
  className,
}: {
  days: readonly DayRow[];
  dayText: (day: string) => string;
  upcoming: string;
  sessions?: boolean;
  /** The box around the table. */
  className: string;
}) {
  return (
    <div className={className}>
      <table className="w-full text-sm">
        <caption className="sr-only">Focus time per day</caption>
        <thead>
          <tr className="text-left text-xs text-fg-muted">
            <th className="py-1 font-medium">Day</th>
            <th className="py-1 font-medium">Focus time</th>
            {sessions ? <th className="py-1 font-medium">Sessions</th> : null}
          </tr>
        </thead>
        <tbody>
          {days.map((d) => (
            <tr key={d.day} className="border-t border-hairline">
              <td className="py-1.5 text-fg-muted">{dayText(d.day)}</td>
              <td className="py-1.5 font-mono text-fg">
                {d.state === 'upcoming' ? upcoming : formatDuration(d.focusSeconds)}
              </td>
              {sessions ? (
                <td className="py-1.5 font-mono text-fg">
                  {d.state === 'upcoming' ? '—' : d.sessions}
                </td>
              ) : null}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
