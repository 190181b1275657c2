import { CircleCheck, Clock, Layers, Lightbulb, RefreshCw } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { Card, cx } from '../kit';
import type { DayMetrics } from '../metrics/dayMetrics';
import { metricCards, summaryLines } from './texts';
import type { Tone } from './texts';

const CARD_ICONS: LucideIcon[] = [Clock, Layers, CircleCheck, RefreshCw];

export const DOT_TONES: Record<Tone, string> = {
  focus: 'bg-focus',
  recovery: 'bg-recovery',
  neutral: 'bg-fg-subtle',
};

/** The day's four figures; the return rate in the recovery tone. */
export function MetricCards({ metrics }: { metrics: DayMetrics }) {
  return (
    <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
      {metricCards(metrics).map((card, i) => {
        const Icon = CARD_ICONS[i] ?? Clock;
        const recovery = card.title === 'Return Rate';
        return (
          <Card key={card.title} className="flex flex-col gap-1.5 p-4">
            <div className="flex items-center gap-2 text-xs font-medium text-fg-muted">
              <Icon
                size={15}
                className={recovery ? 'text-recovery' : 'text-focus-soft'}
                aria-hidden
              />
              {card.title}
            </div>
            <div
              className={cx(
                'font-display text-xl font-semibold tabular-nums',
                recovery ? 'text-recovery-soft' : 'text-fg',
              )}
            >
              {card.value}
            </div>
            <div className="text-xs text-fg-muted">{card.line}</div>
          </Card>
        );
      })}
    </div>
  );
}

/** What the day held, in a few plain lines. */
export function DaySummary({
  metrics,
  goalTitle,
}: {
  metrics: DayMetrics;
  goalTitle: (goalId: string) => string | null;
}) {
  return (
    <Card className="flex gap-3 p-4">
      <Lightbulb size={18} className="mt-0.5 shrink-0 text-recovery-soft" aria-hidden />
      <ul aria-label="Summary" className="flex min-w-0 flex-col gap-1.5 text-sm text-fg-muted">
        {summaryLines(metrics, goalTitle).map((line, i) => (
          <li key={i} className="flex items-baseline gap-2.5">
            <span
              className={cx(
                'size-1.5 shrink-0 translate-y-[-2px] rounded-full',
                DOT_TONES[line.tone],
              )}
              aria-hidden
            />
            <span>
              {line.parts.map((part, j) =>
                part.bold ? (
                  <strong key={j} className="font-semibold text-fg">
                    {part.text}
                  </strong>
                ) : (
                  part.text
                ),
              )}
            </span>
          </li>
        ))}
      </ul>
    </Card>
  );
}
