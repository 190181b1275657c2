/*
 * A nudge as a comic-style bubble beside the character: its text, a bar that runs down while
 * the nudge lives, Zuki's name with the kind's icon, and the answers. It only draws and reports
 * the answer; the companion window decides what is shown and where.
 */
import { BookOpen, Coffee, Moon, Sprout, X } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import type { Ref } from 'react';
import {
  BUBBLE_KINDS,
  hasCloseButton,
  remainingFraction,
  secondaryAction,
  tailOffset,
} from '../shared/companion/bubble';
import type { BubbleIcon, BubbleTone } from '../shared/companion/bubble';
import type { NudgeAction } from '../shared/host';
import type { Nudge } from '../shared/companion/nudges';
import { cx } from '../shared/cx';

const ICONS: Record<BubbleIcon, LucideIcon> = {
  sprout: Sprout,
  moon: Moon,
  coffee: Coffee,
  'book-open': BookOpen,
};

const TONES: Record<BubbleTone, { bar: string; button: string; icon: string }> = {
  focus: { bar: 'bg-focus/60', button: 'bg-focus hover:bg-focus-soft', icon: 'text-focus-soft' },
  recovery: {
    bar: 'bg-recovery/60',
    button: 'bg-recovery hover:bg-recovery-soft',
    icon: 'text-recovery-soft',
  },
  plan: { bar: 'bg-plan/60', button: 'bg-plan-soft hover:bg-plan-soft/90', icon: 'text-plan-soft' },
};

export interface SpeechBubbleProps {
  nudge: Nudge;
  now: number;
  onAnswer: (action: NudgeAction) => void;
  bubbleRef?: Ref<HTMLDivElement>;
  placement?: 'above' | 'below';
  /** The bubble's side that lines up with the character column. */
  side?: 'right' | 'left';
  /** From that side to the middle of the character column, CSS pixels. */
  tailCentre?: number;
}

export function SpeechBubble({
  nudge,
  now,
  onAnswer,
  bubbleRef,
  placement = 'above',
  side = 'right',
  tailCentre = 38,
}: SpeechBubbleProps) {
  const kind = BUBBLE_KINDS[nudge.type];
  const tone = TONES[kind.tone];
  const Icon = ICONS[kind.icon];
  const closable = hasCloseButton(nudge);
  const above = placement === 'above';

  const body = (
    <div
      key="body"
      data-drawn
      className="relative rounded-xl border border-hairline bg-surface-high px-3 pt-3 pb-2 zuki-shadow"
    >
      {closable && (
        <button
          type="button"
          title="Dismiss"
          aria-label="Dismiss"
          onClick={() => onAnswer('dismiss')}
          className="absolute top-2 right-2 rounded p-0.5 text-fg-muted hover:text-fg"
        >
          <X size={12} aria-hidden />
        </button>
      )}
      <p className={cx('font-mono text-[13px] break-words text-fg', closable && 'pr-4')}>
        “{nudge.text}”
      </p>
      <div className="mt-3 h-1 w-full overflow-hidden rounded-full bg-surface-mid">
        <div
          data-testid="bubble-bar"
          className={cx('h-full rounded-full', tone.bar)}
          style={{ width: `${Math.round(remainingFraction(nudge, now) * 100)}%` }}
        />
      </div>
      <p className="mt-1.5 font-mono text-[9px] text-fg-subtle">{kind.note}</p>
      <span
        data-testid="bubble-tail"
        aria-hidden
        className={cx(
          'absolute size-3 rotate-45 border-hairline bg-surface-high',
          above ? '-bottom-1.5 border-r border-b' : '-top-1.5 border-t border-l',
        )}
        style={{ [side]: tailOffset(tailCentre) }}
      />
    </div>
  );

  const name = (
    <div key="name" className={cx('flex items-center gap-2', side === 'right' && 'justify-end')}>
      <span
        data-drawn
        className="flex size-6 items-center justify-center rounded-md border border-hairline bg-surface-low"
      >
        <Icon size={13} className={tone.icon} aria-hidden />
      </span>
      <span data-drawn className="font-mono text-[11px] text-fg-muted">
        Zuki
      </span>
    </div>
  );

  const answers = (
    <div key="answers" className="flex flex-wrap items-center gap-1.5">
      <button
        type="button"
        data-drawn
        onClick={() => onAnswer('primary')}
        className={cx(
          'h-7 whitespace-nowrap rounded-md px-3 text-xs font-medium text-focus-ink',
          tone.button,
        )}
      >
        {nudge.primary}
      </button>
      {nudge.secondary !== null && (
        <button
          type="button"
          data-drawn
          onClick={() => onAnswer(secondaryAction(nudge.secondary!))}
          className="h-7 whitespace-nowrap rounded-md border border-hairline bg-surface-mid px-3 text-xs text-fg hover:bg-surface-high"
        >
          {nudge.secondary}
        </button>
      )}
      {nudge.lessOften && (
        <button
          type="button"
          data-drawn
          onClick={() => onAnswer('lessOften')}
          className="ml-auto text-[11px] whitespace-nowrap text-fg-muted underline hover:text-fg"
        >
          Less often
        </button>
      )}
    </div>
  );

  // The body with its tail always sits next to the character.
  return (
    <div
      ref={bubbleRef}
      role="status"
      aria-live="polite"
      className="flex w-[232px] shrink-0 flex-col gap-2"
    >
      {above ? [answers, name, body] : [body, name, answers]}
    </div>
  );
}
