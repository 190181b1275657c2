import { companionStateLabels } from '../../shared/companion/state';
import type { CompanionState } from '../../shared/companion/state';
import { CompanionSprite } from '../../shared/companion/sprite';
import { cx } from '../kit';

function dotTone(state: CompanionState): string {
  if (state === 'IDLE') return 'bg-fg-subtle';
  if (state === 'FOCUSING') return 'bg-focus';
  if (state === 'PAUSED' || state === 'DISTRACTED' || state === 'BREAK') return 'bg-recovery';
  return 'bg-focus-soft';
}

function lineTone(state: CompanionState): string {
  if (state === 'IDLE') return 'text-fg-muted';
  if (state === 'PAUSED' || state === 'DISTRACTED' || state === 'BREAK')
    return 'text-recovery-soft';
  return 'text-focus-soft';
}

/** Zuki's face, state and current line. */
export function CompanionLineCard({
  state,
  line,
  className,
}: {
  state: CompanionState;
  line: string;
  className?: string;
}) {
  return (
    <div
      className={cx(
        'flex items-center gap-3 rounded-lg border border-hairline bg-surface-mid/50 px-3 py-2',
        className,
      )}
    >
      <div className="relative shrink-0">
        <CompanionSprite state={state} size={40} />
        <span
          className={cx(
            'absolute right-0 bottom-0 size-2.5 rounded-full ring-2 ring-surface-low',
            dotTone(state),
          )}
          aria-hidden
        />
      </div>
      <div className="min-w-0">
        <div className="flex items-baseline gap-2">
          <span className="text-[13px] font-medium text-fg">Zuki</span>
          <span className="font-mono text-[11px] text-fg-subtle">
            {`Desk companion · ${companionStateLabels[state]}`}
          </span>
        </div>
        <p className={cx('text-sm', lineTone(state))} aria-live="polite">
          {`“${line}”`}
        </p>
      </div>
    </div>
  );
}
