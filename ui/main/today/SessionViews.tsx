import {
  ArrowLeft,
  Check,
  CircleCheck,
  CircleX,
  Coffee,
  Pause,
  Play,
  Shuffle,
  Undo2,
  Waves,
  X,
} from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { ReactNode, RefObject } from 'react';
import { formatClock, formatDuration, formatTimeOfDay } from '../../shared/dates';
import { useNow, usePaintOnTick, useTimeState } from '../../shared/hooks/useNow';
import {
  isPlannedReached,
  isValidSessionMinutes,
  pauseReasonOf,
  plannedMinutesFor,
  sessionElapsedSeconds,
  sessionProgress,
  sessionRemainingSeconds,
} from '../../shared/session/model';
import { DISTRACTION_CATEGORIES } from '../../shared/session/records';
import type {
  DistractionCategory,
  DurationMode,
  FocusSession,
  PauseReason,
} from '../../shared/session/records';
import {
  Badge,
  Button,
  ChoiceGroup,
  cx,
  INPUT_STYLE,
  Label,
  paintProgress,
  ProgressBar,
} from '../kit';
import type { ChoiceOption } from '../kit';
import { useAppStore } from '../store/appStore';
import type { CompletedSession } from '../store/sessionSlice';

/*
 * The session views of the mission card: the start panel, the running or paused session with its
 * check-in, break and time-away states, and the summary after a finished session.
 */

export const DURATION_OPTIONS: ReadonlyArray<{
  mode: DurationMode;
  value: string;
  caption: string;
}> = [
  { mode: 15, value: '15m', caption: 'Sprint' },
  { mode: 25, value: '25m', caption: 'Classic' },
  { mode: 45, value: '45m', caption: 'Deep' },
  { mode: 60, value: '60m', caption: 'Long' },
  { mode: 'custom', value: 'Custom', caption: '5–180m' },
  { mode: 'open', value: 'Open', caption: 'Flow' },
];

export const DISTRACTION_LABELS: Readonly<Record<DistractionCategory, string>> = {
  youtube: 'YouTube',
  social: 'Social media',
  browsing: 'Browsing',
  phone: 'Phone',
  unexpected_work: 'Unexpected work',
  other: 'Other',
};

const STATUS_BADGES: Readonly<Record<PauseReason, string>> = {
  manual: 'Paused',
  distraction: 'Taking a moment',
  break: 'On a break',
  away: 'Welcome back',
};

const KEY_HINTS: Readonly<Record<PauseReason, string>> = {
  manual: 'Space to resume',
  distraction: 'Space to get back to it',
  break: 'Space to end the break',
  away: '',
};

export const RUNNING_BADGE = '● Focusing';
export const RUNNING_HINT = 'Space to pause · D if you got distracted';

// Each length shows its value over its caption; the caption takes the focus tone when chosen.
const DURATION_CHOICES: ReadonlyArray<ChoiceOption<DurationMode>> = DURATION_OPTIONS.map(
  (option) => ({
    value: option.mode,
    label: (
      <>
        <span className="font-mono text-[13px] font-medium">{option.value}</span>
        <span className="text-[11px] text-fg-muted group-aria-checked:text-focus-soft">
          {option.caption}
        </span>
      </>
    ),
  }),
);

const durationFace = (checked: boolean) =>
  cx(
    'group flex min-w-0 flex-col items-center rounded-lg border px-1 py-1.5 transition-colors duration-150',
    checked
      ? 'border-focus bg-focus/10 text-focus-soft'
      : 'border-hairline bg-surface-mid text-fg hover:border-hairline-strong',
  );

export function DurationPicker() {
  const mode = useAppStore((s) => s.durationMode);
  const customMinutes = useAppStore((s) => s.customMinutes);
  const setDuration = useAppStore((s) => s.setDuration);
  return (
    <div className="flex flex-col gap-2">
      <ChoiceGroup
        label="Session length"
        options={DURATION_CHOICES}
        value={mode}
        onChange={(choice) => setDuration(choice)}
        className="grid grid-cols-6 gap-1.5"
        face={durationFace}
      />
      {mode === 'custom' ? (
        <div className="flex items-center gap-3">
          <span className="text-xs font-medium text-fg-muted">Minutes</span>
          <input
            type="number"
            min={5}
            max={180}
            aria-label="Custom session minutes"
            value={Number.isNaN(customMinutes) ? '' : customMinutes}
            onChange={(e) => setDuration('custom', e.currentTarget.valueAsNumber)}
            className={cx(INPUT_STYLE, 'max-w-24 py-1.5 font-mono')}
          />
          {!isValidSessionMinutes(customMinutes) ? (
            <span className="text-xs text-recovery">Choose 5–180 minutes</span>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export function StartSessionPanel() {
  const mode = useAppStore((s) => s.durationMode);
  const customMinutes = useAppStore((s) => s.customMinutes);
  const startFocus = useAppStore((s) => s.startFocus);
  const clearMission = useAppStore((s) => s.clearMission);
  const now = useNow(true, 30_000);
  const planned = plannedMinutesFor(mode, customMinutes);
  const valid = mode !== 'custom' || isValidSessionMinutes(customMinutes);
  // An emptied custom field has no length to name; the button is disabled then.
  const lengthText = planned === null ? 'Open' : Number.isNaN(planned) ? 'Custom' : `${planned}m`;
  return (
    <div className="flex flex-col gap-3">
      <div className="flex items-center justify-between gap-3">
        <Label>Session length</Label>
        {planned !== null && valid ? (
          <span className="font-mono text-xs text-fg-muted">
            {`Ends around ${formatTimeOfDay(new Date(now + planned * 60_000))}`}
          </span>
        ) : null}
      </div>
      <DurationPicker />
      <Button
        variant="primary"
        size="lg"
        className="w-full"
        disabled={!valid}
        data-focus-target="start-session"
        onClick={() => void startFocus()}
      >
        <Play size={18} aria-hidden />
        {`START FOCUS SESSION — ${lengthText}`}
      </Button>
      <div className="flex items-center justify-between gap-3">
        <span className="font-mono text-xs text-fg-muted">Press S to start</span>
        <Button variant="ghost" size="sm" onClick={() => void clearMission()}>
          <CircleX size={14} aria-hidden />
          Clear mission
        </Button>
      </div>
    </div>
  );
}

function clockOf(session: FocusSession, now: number) {
  const planned = session.plannedDurationSeconds;
  const elapsed = sessionElapsedSeconds(session, now);
  const reached = isPlannedReached(session, now);
  const showRemaining = planned !== null && !reached;
  const text = formatClock(showRemaining ? (sessionRemainingSeconds(session, now) ?? 0) : elapsed);
  const caption =
    planned === null
      ? 'focused · open session'
      : reached
        ? `focused · planned ${formatClock(planned)} reached`
        : `remaining of ${formatClock(planned)}`;
  return { text, caption, elapsed, reached };
}

/** Sets `node`'s text when it differs: an unchanged text is not laid out or drawn again. */
function setText(node: Element | null, text: string) {
  if (node && node.textContent !== text) node.textContent = text;
}

/**
 * The session clock, its bar and the time focused so far. Each second the clock's tick writes
 * the new texts and the bar straight into them, without rendering the panel, the card or the
 * page around them; the panel renders when the session itself changes, and once when the plan
 * is reached (the caption's note appears).
 */
function SessionClock({ session, running }: { session: FocusSession; running: boolean }) {
  const planned = session.plannedDurationSeconds !== null;
  const [reached, setReached] = useTimeState(() => isPlannedReached(session, Date.now()));
  // The bar is made at the session's progress, so it does not grow from nothing when shown.
  const [progress] = useState(() => sessionProgress(session, Date.now()) ?? 0);
  const timer = useRef<HTMLDivElement>(null);
  const text = useRef<HTMLSpanElement>(null);
  const caption = useRef<HTMLSpanElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const focused = useRef<HTMLSpanElement>(null);
  usePaintOnTick(running, 1000, (now) => {
    const clock = clockOf(session, now);
    setText(text.current, clock.text);
    setText(caption.current, clock.caption);
    const label = `${clock.text} ${clock.caption}`;
    if (timer.current?.getAttribute('aria-label') !== label) {
      timer.current?.setAttribute('aria-label', label);
    }
    if (bar.current) paintProgress(bar.current, sessionProgress(session, now) ?? 0);
    setText(focused.current, `${formatClock(clock.elapsed)} focused so far`);
    setReached(clock.reached);
  });
  return (
    <>
      {/* The clocks sit in one box of fixed height that their text cannot resize
          ([contain:strict]): a new second then lays out and repaints that box alone, where it
          did the whole column around it. One box, since WebKit lays out the whole page when two
          such boxes change at once. Their texts come from the tick, not from rendering. */}
      <div className={cx('flex flex-col gap-4 [contain:strict]', planned ? 'h-[90px]' : 'h-12')}>
        <div ref={timer} className="flex h-12 items-baseline gap-x-3" role="timer">
          <span
            ref={text}
            className={cx(
              'shrink-0 font-mono text-5xl font-semibold tracking-tight tabular-nums',
              running ? 'text-fg' : 'text-fg-muted',
            )}
          />
          <span ref={caption} className="min-w-0 truncate font-mono text-xs text-fg-muted" />
        </div>
        {planned ? (
          <div className="flex flex-col gap-1.5">
            <ProgressBar
              ref={bar}
              value={progress}
              tone={running ? 'focus' : 'recovery'}
              label="Session progress"
            />
            <span ref={focused} className="h-4 font-mono text-xs text-fg-muted tabular-nums" />
          </div>
        ) : null}
      </div>
      {reached ? (
        <p className="text-sm text-focus-soft">
          Planned time reached. Keep going if you're in flow, or finish when ready.
        </p>
      ) : null}
    </>
  );
}

export function SessionPanel({ session }: { session: FocusSession }) {
  const returns = useAppStore((s) => s.sessionContext?.returns ?? 0);
  const gapPending = useAppStore((s) => s.sessionContext?.pendingGap != null);
  const pauseFocus = useAppStore((s) => s.pauseFocus);
  const resumeFocus = useAppStore((s) => s.resumeFocus);
  const finishFocus = useAppStore((s) => s.finishFocus);
  const cancelFocus = useAppStore((s) => s.cancelFocus);
  const reportDistraction = useAppStore((s) => s.reportDistraction);
  const setAwayPromptDeferred = useAppStore((s) => s.setAwayPromptDeferred);
  const sessionPanelChanged = useAppStore((s) => s.sessionPanelChanged);
  const [discarding, setDiscarding] = useState(false);
  // The discard question draws "Discard" where the row was: it waits out the settle time too.
  const askDiscard = (asking: boolean) => {
    setDiscarding(asking);
    sessionPanelChanged();
  };
  const running = session.status === 'running';
  const reason = pauseReasonOf(session);

  let body;
  if (reason === 'distraction') body = <DistractionCheckIn />;
  else if (reason === 'break') body = <BreakPanel />;
  else if (reason === 'away') {
    body = (
      <div className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-recovery/40 bg-recovery/10 px-4 py-3">
        <span className="text-sm text-recovery-soft">
          {gapPending
            ? "Welcome back. Decide how to count the time away whenever you're ready."
            : 'Paused while you were away.'}
        </span>
        {gapPending ? (
          <Button
            variant="primary"
            size="sm"
            data-focus-target="review-time-away"
            onClick={() => setAwayPromptDeferred(false)}
          >
            Review time away
          </Button>
        ) : null}
      </div>
    );
  } else if (discarding) {
    body = (
      <div className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-hairline bg-surface-mid px-4 py-3">
        <span className="text-sm text-fg">Discard this session? It won't count toward today.</span>
        <div className="flex gap-2">
          <Button variant="ghost" size="sm" onClick={() => askDiscard(false)}>
            Keep it
          </Button>
          <Button variant="danger" size="sm" onClick={() => void cancelFocus()}>
            Discard
          </Button>
        </div>
      </div>
    );
  } else {
    body = (
      <div className="flex flex-wrap items-center gap-2">
        {running ? (
          <Button variant="recovery" size="lg" onClick={() => void pauseFocus()}>
            <Pause size={18} aria-hidden />
            Pause
          </Button>
        ) : (
          <ResumeButton onClick={() => void resumeFocus()} label="Resume" />
        )}
        <Button
          variant={running ? 'primary' : 'subtle'}
          size="lg"
          onClick={() => void finishFocus()}
        >
          <CircleCheck size={18} aria-hidden />
          Finish session
        </Button>
        {running ? (
          <Button
            variant="ghost"
            size="lg"
            title="Pauses focus. No judgement — returning is the skill."
            onClick={() => void reportDistraction()}
          >
            <Waves size={18} aria-hidden />I got distracted
          </Button>
        ) : null}
        <Button variant="ghost" size="lg" className="ml-auto" onClick={() => askDiscard(true)}>
          <X size={18} aria-hidden />
          Cancel
        </Button>
      </div>
    );
  }

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <Badge tone={running ? 'focus' : 'recovery'}>
          {running ? RUNNING_BADGE : STATUS_BADGES[reason ?? 'manual']}
        </Badge>
        {returns > 0 ? (
          <Badge tone="neutral" title="Times you came back after a distraction">
            <Undo2 size={12} aria-hidden />
            {`${returns} ${returns === 1 ? 'return' : 'returns'}`}
          </Badge>
        ) : null}
        <span className="ml-auto font-mono text-xs text-fg-muted">
          {`Started ${formatTimeOfDay(new Date(session.startedAt))}`}
        </span>
      </div>
      <SessionClock session={session} running={running} />
      {body}
      <span className="min-h-4 font-mono text-[11px] text-fg-muted">
        {running ? RUNNING_HINT : KEY_HINTS[reason ?? 'manual']}
      </span>
    </div>
  );
}

/**
 * The large primary button that takes the focus when it appears, so that Space (pressed on it)
 * resumes; `focusRef` lets its panel give the focus back to it.
 */
function ResumeButton({
  label,
  onClick,
  focusRef,
}: {
  label: string;
  onClick: () => void;
  focusRef?: RefObject<HTMLButtonElement | null>;
}) {
  const ownRef = useRef<HTMLButtonElement>(null);
  const ref = focusRef ?? ownRef;
  useEffect(() => ref.current?.focus(), [ref]);
  return (
    <Button ref={ref} variant="primary" size="lg" onClick={onClick}>
      <Play size={18} aria-hidden />
      {label}
    </Button>
  );
}

/** The box of a paused session that asks the user back: its title, a line, then the choices. */
function PausePrompt({
  label,
  title,
  text,
  children,
}: {
  label: string;
  title: string;
  text: string;
  children: ReactNode;
}) {
  return (
    <section
      aria-label={label}
      className="flex flex-col gap-3 rounded-lg border border-recovery/30 bg-surface-mid p-4"
    >
      <div>
        <p className="text-base font-medium text-fg">{title}</p>
        <p className="text-sm text-fg-muted">{text}</p>
      </div>
      {children}
    </section>
  );
}

export function DistractionCheckIn() {
  const resumeFocus = useAppStore((s) => s.resumeFocus);
  const takeBreak = useAppStore((s) => s.takeBreak);
  const changeTask = useAppStore((s) => s.changeTask);
  const category = useAppStore((s) => s.sessionContext?.openInterruption?.category ?? null);
  const setCategory = useAppStore((s) => s.setDistractionCategory);
  const resumeRef = useRef<HTMLButtonElement>(null);
  // A click focuses the chip, where Space would choose it again; the hint promises that Space
  // gets back to the task, so the focus goes back to "Resume".
  const choose = (chosen: DistractionCategory | null) => {
    resumeRef.current?.focus();
    void setCategory(chosen);
  };
  return (
    <PausePrompt
      label="Distraction check-in"
      title="That's okay."
      text="Ready to get back to your task?"
    >
      <div className="flex flex-wrap gap-2">
        <ResumeButton label="Resume" onClick={() => void resumeFocus()} focusRef={resumeRef} />
        <Button variant="subtle" size="lg" onClick={() => void takeBreak()}>
          <Coffee size={18} aria-hidden />
          Take a break
        </Button>
        <Button
          variant="ghost"
          size="lg"
          title="Ends this session (your focus so far is kept) so you can pick another task"
          onClick={() => void changeTask()}
        >
          <Shuffle size={18} aria-hidden />
          Change task
        </Button>
      </div>
      <p className="text-xs text-fg-muted">What pulled you away? (optional)</p>
      <div className="flex flex-wrap gap-1.5">
        {DISTRACTION_CATEGORIES.map((c) => {
          const pressed = c === category;
          return (
            <button
              key={c}
              type="button"
              aria-pressed={pressed}
              onClick={() => choose(pressed ? null : c)}
              className={cx(
                'rounded-full border px-3 py-1 text-xs transition-colors duration-150',
                pressed
                  ? 'border-recovery bg-recovery/15 text-recovery-soft'
                  : 'border-hairline bg-surface-low text-fg-muted hover:border-hairline-strong hover:text-fg',
              )}
            >
              {DISTRACTION_LABELS[c]}
            </button>
          );
        })}
      </div>
    </PausePrompt>
  );
}

export function BreakPanel() {
  const resumeFocus = useAppStore((s) => s.resumeFocus);
  const finishFocus = useAppStore((s) => s.finishFocus);
  return (
    <PausePrompt
      label="On a break"
      title="On a break."
      text="Come back whenever you're ready. Your focus so far is saved."
    >
      <div className="flex flex-wrap gap-2">
        <ResumeButton label="Back to focus" onClick={() => void resumeFocus()} />
        <Button variant="subtle" size="lg" onClick={() => void finishFocus()}>
          <CircleCheck size={18} aria-hidden />
          Finish session
        </Button>
      </div>
    </PausePrompt>
  );
}

export function SessionCompletePanel({ summary }: { summary: CompletedSession }) {
  const todayTasks = useAppStore((s) => s.todayTasks);
  const missionTask = useAppStore((s) => s.mission?.task ?? null);
  const toggleTask = useAppStore((s) => s.toggleTask);
  const dismissCompleted = useAppStore((s) => s.dismissCompleted);
  // The task as it now stands (each refresh reads it again): the copy it was carried forward
  // to, or a row that was let go, which has nothing left to mark; its freshest copy in the store.
  const id = summary.task?.id ?? summary.session.taskId;
  const task =
    todayTasks.find((t) => t.id === id) ??
    (missionTask?.id === id ? missionTask : null) ??
    summary.task;
  const open = task?.status === 'todo' || task?.status === 'partial';
  const elapsed = summary.session.elapsedSeconds;
  const sentence =
    `${formatClock(elapsed)} focused` +
    (task ? ` on “${task.title}”` : '') +
    '.' +
    (elapsed >= 60
      ? ` That's ${formatDuration(elapsed)} you showed up for.`
      : ' Every return counts.');
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-start gap-3 rounded-lg border border-focus/30 bg-focus/10 p-4">
        <CircleCheck size={22} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
        <div>
          <p className="text-base font-medium text-fg">Session complete</p>
          <p className="text-sm text-fg-muted">{sentence}</p>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {task && open ? (
          <Button variant="primary" size="lg" onClick={() => void toggleTask(task)}>
            <Check size={18} aria-hidden />
            Mark task done
          </Button>
        ) : null}
        {task?.status === 'done' ? (
          <span className="flex items-center gap-2 px-2 text-sm text-focus-soft">
            <Check size={16} aria-hidden />
            Task marked done
          </span>
        ) : null}
        <Button variant="subtle" size="lg" onClick={dismissCompleted}>
          <ArrowLeft size={18} aria-hidden />
          Back to Today
        </Button>
      </div>
    </div>
  );
}
