import { useEffect, useRef, useState } from 'react';
import { formatSpokenDuration, formatTimeOfDay } from '../../shared/dates';
import type { AwayResolution } from '../../shared/session/records';
import { Button, cx, FOCUS_TARGET, Modal } from '../kit';
import { useAppStore } from '../store/appStore';

interface Choice {
  resolution: AwayResolution;
  label: string;
  hint: (duration: string) => string;
}

const CHOICES: readonly Choice[] = [
  { resolution: 'break', label: 'I took a break', hint: () => 'Not counted as focus.' },
  {
    resolution: 'focus',
    label: 'I was still focused',
    hint: (d) => `Adds ${d} of focus to this session.`,
  },
  {
    resolution: 'distracted',
    label: 'I got distracted',
    hint: () => 'Logged as a return. Not counted as focus.',
  },
  {
    resolution: 'end',
    label: 'End the session',
    hint: () => 'Keeps the focus from before you left.',
  },
];

/**
 * Asks how to count time away, on every page, while the session waits for that decision.
 * Closing it without a choice leaves the session paused away until the user comes back to it.
 */
export function WelcomeBackDialog() {
  const gap = useAppStore((s) => s.sessionContext?.pendingGap ?? null);
  const deferred = useAppStore((s) => s.awayPromptDeferred);
  if (!gap || deferred) return null;
  return <WelcomeBack seconds={gap.seconds} from={gap.from} to={gap.to} />;
}

function WelcomeBack({ seconds, from, to }: { seconds: number; from: string; to: string }) {
  const resolveAway = useAppStore((s) => s.resolveAway);
  const setDeferred = useAppStore((s) => s.setAwayPromptDeferred);
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const first = useRef<HTMLButtonElement>(null);
  // The highlight is on the choice that has the focus (the first on opening), also while the
  // window is in the background, so the choice that Enter would pick is the one that looks picked.
  const [highlighted, setHighlighted] = useState(0);
  const duration = formatSpokenDuration(seconds);

  useEffect(() => {
    first.current?.focus();
  }, [confirming]);

  const choose = async (resolution: AwayResolution) => {
    setBusy(true);
    try {
      await resolveAway(resolution);
    } catch (failure) {
      console.error('[away] resolve', failure);
    } finally {
      setBusy(false);
      setConfirming(false);
    }
  };

  return (
    <Modal
      title="Welcome back"
      onClose={() => setDeferred(true)}
      // Put off, the session panel offers the dialog again: the focus waits there.
      returnFocus={() =>
        document.querySelector<HTMLElement>(`[${FOCUS_TARGET}="review-time-away"]`)
      }
    >
      <p className="text-sm text-fg-muted">
        {`You were away for ${duration} (${formatTimeOfDay(new Date(from))} – ${formatTimeOfDay(new Date(to))}). How should we count that time?`}
      </p>
      {confirming ? (
        <div className="mt-4 flex flex-col gap-3 rounded-xl border border-hairline bg-surface-low p-4">
          <p className="text-sm text-fg">{`Count ${duration} as focus on this session?`}</p>
          <div className="flex flex-wrap gap-2">
            <Button
              ref={first}
              variant="primary"
              disabled={busy}
              onClick={() => void choose('focus')}
            >
              {`Yes, count ${duration}`}
            </Button>
            <Button variant="ghost" disabled={busy} onClick={() => setConfirming(false)}>
              Back
            </Button>
          </div>
        </div>
      ) : (
        <div className="mt-4 flex flex-col gap-2">
          {CHOICES.map((choice, i) => (
            <button
              key={choice.resolution}
              ref={i === 0 ? first : undefined}
              type="button"
              disabled={busy}
              onClick={() =>
                choice.resolution === 'focus' ? setConfirming(true) : void choose(choice.resolution)
              }
              onFocus={() => setHighlighted(i)}
              className={cx(
                'flex flex-col items-start gap-0.5 rounded-xl border px-4 py-3 text-left transition-colors duration-150 disabled:cursor-not-allowed disabled:opacity-50',
                i === highlighted
                  ? 'border-focus/60 bg-focus/10 enabled:hover:bg-focus/15'
                  : 'border-hairline bg-surface-low enabled:hover:border-hairline-strong enabled:hover:bg-surface-high',
              )}
            >
              <span
                className={cx(
                  'text-sm font-medium',
                  i === highlighted ? 'text-focus-soft' : 'text-fg',
                )}
              >
                {choice.label}
              </span>
              <span className="text-xs text-fg-muted">{choice.hint(duration)}</span>
            </button>
          ))}
        </div>
      )}
      <p className="mt-4 text-xs text-fg-muted">
        Not sure yet? Close this — the session stays paused until you decide.
      </p>
    </Modal>
  );
}
