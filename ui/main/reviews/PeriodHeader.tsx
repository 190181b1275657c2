/*
 * The header both review pages open with: a caption, the period's state chip (and any other
 * chips), the title and a line under it, and the navigation to the previous, the current and the
 * next period.
 */
import { ChevronLeft, ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { formatMonthLabel } from '../../shared/dates';
import { Badge, Button } from '../kit';
import { rangeText } from './pageText';
import type { PeriodState } from './periods';
import { Dot, TONE_DOT } from './ReviewParts';
import type { Tone } from './ReviewParts';
import type { PeriodPlace } from './views';

/**
 * What the navigation around a period says: a week names its neighbours by their days and the
 * current one as "Current"; a month names them all by month.
 */
function navTexts({ period, previous, next, current, canGoNext }: PeriodPlace) {
  const shown = period.key === current.key;
  if (period.kind === 'week') {
    return {
      label: 'Week',
      previous: { key: previous.first, text: rangeText(previous) },
      current: { text: 'Current', shown },
      next: { key: next.first, text: rangeText(next), enabled: canGoNext },
      separator: '/',
    };
  }
  return {
    label: 'Month',
    previous: { key: previous.key, text: formatMonthLabel(previous.key) },
    current: { text: `${formatMonthLabel(period.key)}${shown ? ' (Current)' : ''}`, shown },
    next: { key: next.key, text: formatMonthLabel(next.key), enabled: canGoNext },
    separator: undefined,
  };
}

/**
 * The navigation around `place`: previous, the current period (disabled while shown) and next
 * (disabled when the next period has not started).
 */
export function PeriodNav({
  place,
  onGo,
}: {
  place: PeriodPlace;
  /** Called with the period's key or first day; null for the current period. */
  onGo: (key: string | null) => void;
}) {
  const { label, previous, current, next, separator } = navTexts(place);
  const what = label.toLowerCase();
  const gap = separator ? <span className="text-fg-subtle">{separator}</span> : null;
  return (
    <nav aria-label={label} className="flex items-center gap-1 text-sm">
      <Button
        variant="ghost"
        size="sm"
        aria-label={`Previous ${what}, ${previous.text}`}
        onClick={() => onGo(previous.key)}
      >
        <ChevronLeft size={15} aria-hidden />
        {previous.text}
      </Button>
      {gap}
      <Button
        variant="ghost"
        size="sm"
        aria-label={`Current ${what}`}
        disabled={current.shown}
        className={current.shown ? 'text-focus-soft disabled:opacity-100' : undefined}
        onClick={() => onGo(null)}
      >
        {current.text}
      </Button>
      {gap}
      <Button
        variant="ghost"
        size="sm"
        aria-label={`Next ${what}, ${next.text}`}
        disabled={!next.enabled}
        onClick={() => onGo(next.key)}
      >
        {next.text}
        <ChevronRight size={15} aria-hidden />
      </Button>
    </nav>
  );
}

export function PeriodHeader({
  caption,
  captionDot,
  state,
  currentChip,
  currentTone,
  chips,
  title,
  subtitle,
  place,
  onGo,
}: {
  caption: string;
  /** The tone of a dot before the caption; none unless given. */
  captionDot?: Tone;
  state: PeriodState;
  /** The state chip's text while the period is the current one. */
  currentChip: string;
  /** The state chip's tone while the period is the current one; neutral otherwise. */
  currentTone: Tone;
  /** Chips after the state chip. */
  chips?: ReactNode;
  title: string;
  subtitle: string;
  /** The period shown and those around it. */
  place: PeriodPlace;
  onGo: (key: string | null) => void;
}) {
  const current = state === 'current';
  const kind = place.period.kind;
  return (
    <header className="flex flex-wrap items-end justify-between gap-4 pt-2">
      <div className="flex min-w-0 flex-col gap-2">
        <p className="flex items-center gap-2 font-mono text-[11px] tracking-[0.05em] text-fg-muted uppercase">
          {captionDot ? <Dot className={TONE_DOT[captionDot]} /> : null}
          {caption}
        </p>
        <div className="flex flex-wrap gap-2">
          <Badge tone={current ? currentTone : 'neutral'}>
            <Dot className={current ? TONE_DOT[currentTone] : 'bg-fg-subtle'} />
            {current ? currentChip : state === 'past' ? `Finished ${kind}` : `Upcoming ${kind}`}
          </Badge>
          {chips}
        </div>
        <h1 className="font-display text-3xl font-semibold text-fg">{title}</h1>
        <p className="text-sm text-fg-muted">{subtitle}</p>
      </div>
      <PeriodNav place={place} onGo={onGo} />
    </header>
  );
}
