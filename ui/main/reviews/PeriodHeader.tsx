/*
 * The header both review pages open with: a caption, the period's state chip (and any other
 * chips), the title and a line under it, and the navigation to the previous, the current and the
 * next period.
 */
import { ChevronLeft, ChevronRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { Badge, Button } from '../kit';
import type { PeriodState } from './periods';
import { Dot, TONE_DOT } from './ReviewParts';
import type { Tone } from './ReviewParts';

export interface PeriodNavProps {
  label: 'Week' | 'Month';
  previous: { key: string; text: string };
  current: { text: string; shown: boolean };
  next: { key: string; text: string; enabled: boolean };
  separator?: string;
  onGo: (key: string | null) => void;
}

/**
 * The period navigation: previous, the current period (disabled while shown) and next (disabled
 * when the next period has not started). `separator` goes between the three.
 */
export function PeriodNav({ label, previous, current, next, separator, onGo }: PeriodNavProps) {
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
  chip,
  currentTone,
  chips,
  title,
  subtitle,
  nav,
}: {
  caption: string;
  /** The tone of a dot before the caption; none unless given. */
  captionDot?: Tone;
  state: PeriodState;
  /** The state chip's text. */
  chip: string;
  /** The state chip's tone while the period is the current one; neutral otherwise. */
  currentTone: Tone;
  /** Chips after the state chip. */
  chips?: ReactNode;
  title: string;
  subtitle: string;
  nav: PeriodNavProps;
}) {
  const current = state === 'current';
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
            {chip}
          </Badge>
          {chips}
        </div>
        <h1 className="font-display text-3xl font-semibold text-fg">{title}</h1>
        <p className="text-sm text-fg-muted">{subtitle}</p>
      </div>
      <PeriodNav {...nav} />
    </header>
  );
}
