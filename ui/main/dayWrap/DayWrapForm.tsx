import {
  Archive,
  ArrowLeft,
  ArrowRight,
  BatteryMedium,
  Check,
  ChevronsRight,
  CircleAlert,
  CircleCheck,
  CornerDownRight,
  Moon,
} from 'lucide-react';
import { useState } from 'react';
import type { ReactNode } from 'react';
import { addDays, carryTargetDay, formatShortDay } from '../../shared/dates';
import { CompanionSprite } from '../../shared/companion/sprite';
import { userFacingMessage } from '../data';
import { Badge, Button, Card, ChoiceGroup, cx, INPUT_STYLE, Label } from '../kit';
import type { ChoiceOption } from '../kit';
import { dayWrapDraftKey, useAppStore, useDraft } from '../store';
import type { DayWrapData } from '../store/types';
import { isOpenTask } from '../tasks/records';
import type { DailyTask } from '../tasks/records';
import { DaySummary, DOT_TONES, MetricCards } from './DayFigures';
import { contentOf, emptyReflection } from './records';
import type { DayWrapContent, HonestyChoice, Reflection, TaskAction } from './records';
import { honestyCandidates, NOTE_MAX, statusesAfterHonesty } from './rules';
import { companionLine, editOutcomeText, unsavedDraftText } from './texts';

const ENERGY_LEVELS: Array<[number, string]> = [
  [1, 'Drained'],
  [2, 'Low'],
  [3, 'Balanced'],
  [4, 'Steady'],
  [5, 'Energized'],
];

const HONESTY_LABELS: Record<HonestyChoice, string> = {
  yes: 'Yes — fully done',
  partly: 'Partly — more left',
  not_really: 'Not really — marked early',
};

const HONESTY_OPTIONS: Array<ChoiceOption<HonestyChoice>> = [
  { value: 'yes', label: HONESTY_LABELS.yes, tone: 'focus' },
  { value: 'partly', label: HONESTY_LABELS.partly, tone: 'recovery' },
  { value: 'not_really', label: HONESTY_LABELS.not_really, tone: 'neutral' },
];

interface ActionOption extends ChoiceOption<TaskAction> {
  helper: string;
}

/** The decisions for an unfinished task; the carry goes to today or to tomorrow. */
function actionOptions(carryToToday: boolean): ActionOption[] {
  return [
    carryToToday
      ? {
          value: 'carry',
          label: 'Carry to today',
          helper: "Will be added to today's Today queue",
          tone: 'focus',
          icon: <ArrowRight size={14} aria-hidden />,
        }
      : {
          value: 'carry',
          label: 'Carry to tomorrow',
          helper: "Will be pre-loaded onto tomorrow's Today queue",
          tone: 'focus',
          icon: <ArrowRight size={14} aria-hidden />,
        },
    {
      value: 'drop',
      label: 'Drop quietly',
      helper: 'Archived quietly without penalty or broken record',
      tone: 'neutral',
      icon: <Archive size={14} aria-hidden />,
    },
    {
      value: 'keep',
      label: 'Leave for now',
      helper: "Stays on this day — it will wait in the next day's leftovers",
      tone: 'neutral',
    },
  ];
}

/** Replaces the task's entry in place, or adds it at the end. */
function upsert<T extends { taskId: string }>(list: readonly T[], entry: T): T[] {
  return list.some((e) => e.taskId === entry.taskId)
    ? list.map((e) => (e.taskId === entry.taskId ? entry : e))
    : [...list, entry];
}

export interface DayWrapFormProps {
  day: string;
  today: string;
  data: DayWrapData;
  goalTitle: (goalId: string) => string | null;
  notice: string | null;
  say: (text: string | null) => void;
  onChanged: () => void;
  onSaved: (reflection: Reflection) => void;
  onDone: () => void;
}

/**
 * The body of one loaded day: figures, honesty check, decisions, energy, note and the buttons.
 * What the form holds of an unwrapped day is the day's draft in the store, saved as it changes;
 * a wrapped day's changes stay on the form until "Save changes".
 */
export function DayWrapForm({
  day,
  today,
  data,
  goalTitle,
  notice,
  say,
  onChanged,
  onSaved,
  onDone,
}: DayWrapFormProps) {
  const finishDay = useAppStore((s) => s.finishDay);
  const skipDay = useAppStore((s) => s.skipDay);
  const editDayWrap = useAppStore((s) => s.editDayWrap);

  const reflection = data.reflection ?? emptyReflection(day);
  const saved = data.reflection !== null;
  const wrapped = reflection.status === 'completed';

  const [initial] = useState(() => contentOf(reflection));
  const [edited, setEdited] = useState(initial);
  const [busy, setBusy] = useState(false);
  // An unwrapped day's form is the day's draft; a wrapped day's changes wait for "Save changes".
  const draft = useDraft(wrapped ? null : dayWrapDraftKey(day), initial, onSaved);
  const content: DayWrapContent = wrapped ? edited : draft.content;
  const { energy, note, honestyAnswers: answers, taskActions: actions } = content;
  const failed = wrapped ? null : draft.error;

  const update = (change: (content: DayWrapContent) => DayWrapContent) => {
    if (wrapped) setEdited(change);
    else draft.edit(change);
  };

  const carryToToday = carryTargetDay(day, today) === today;
  const options = actionOptions(carryToToday);
  const storedAnswer = new Set(reflection.honestyAnswers.map((a) => a.taskId));
  const candidates = new Set(honestyCandidates(data.tasks).map((t) => t.id));
  const honestyTasks = data.tasks.filter((t) => candidates.has(t.id) || storedAnswer.has(t.id));
  const appliedAction = new Map(
    reflection.taskActions.filter((a) => a.applied === true).map((a) => [a.taskId, a]),
  );
  const statuses = statusesAfterHonesty(data.tasks, answers);
  const unfinished = wrapped
    ? data.tasks.filter((t) => appliedAction.has(t.id) || isOpenTask(t))
    : data.tasks.filter((t) => {
        const status = statuses.get(t.id);
        return status === 'todo' || status === 'partial';
      });
  const open = unfinished.filter((t) => !appliedAction.has(t.id) && t.carriedToTaskId === null);
  const answerOf = (id: string) => answers.find((a) => a.taskId === id)?.answer ?? null;
  const actionOf = (id: string) => actions.find((a) => a.taskId === id)?.action ?? null;

  /** Runs a button's operation: busy meanwhile, its failure as the notice. */
  const run = async (operation: () => Promise<void>) => {
    setBusy(true);
    say(null);
    try {
      await operation();
    } catch (failure) {
      say(userFacingMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  // The form as it stands at the click; what is typed meanwhile stays the day's draft.
  const finish = () =>
    run(async () => {
      await finishDay(day, content);
      onDone();
    });

  const skip = () =>
    run(async () => {
      await skipDay(day);
      onDone();
    });

  const saveChanges = () =>
    run(async () => {
      const outcome = await editDayWrap(day, { energy, note, honestyAnswers: answers });
      const titleOf = (id: string) => data.tasks.find((t) => t.id === id)?.title ?? 'A task';
      const storedLabel = (id: string) => {
        const stored = reflection.honestyAnswers.find((a) => a.taskId === id)?.answer;
        return stored ? HONESTY_LABELS[stored] : null;
      };
      say(editOutcomeText(outcome, titleOf, storedLabel));
      onChanged();
    });

  const meta = (task: DailyTask) =>
    [
      task.importance === 'high'
        ? 'Important'
        : task.estimatedMinutes === null
          ? 'Queued'
          : `Queued ${task.estimatedMinutes}m`,
      task.monthlyGoalId === null ? null : goalTitle(task.monthlyGoalId),
      task.carriedFromTaskId === null ? null : 'Carried forward',
    ]
      .filter((part): part is string => part !== null)
      .join(' · ');

  return (
    <div className="flex flex-col gap-5">
      <MetricCards metrics={data.metrics} />
      <DaySummary metrics={data.metrics} goalTitle={goalTitle} />

      {honestyTasks.length > 0 ? (
        <Section
          title="Honesty check"
          line="How genuine does today's finished list feel? A private calibration for clear boundaries."
          tag={<Badge tone="focus">Private to you</Badge>}
        >
          {honestyTasks.map((task) => {
            const answer = answerOf(task.id);
            return (
              <TaskCard
                key={task.id}
                tone="focus"
                meta={meta(task)}
                title={task.title}
                footer={
                  answer === 'partly' || answer === 'not_really'
                    ? wrapped
                      ? 'Recorded — listed with the unfinished tasks below'
                      : 'Moves to the unfinished list below — decide where it settles'
                    : null
                }
              >
                <ChoiceGroup
                  label={`Did you actually finish ${task.title}?`}
                  options={HONESTY_OPTIONS}
                  value={answer}
                  onChange={(value) =>
                    update((c) => ({
                      ...c,
                      honestyAnswers: upsert(c.honestyAnswers, { taskId: task.id, answer: value }),
                    }))
                  }
                />
              </TaskCard>
            );
          })}
        </Section>
      ) : null}

      <Section
        title="What should happen to unfinished tasks?"
        line="Remaining work is natural. Decide where each piece settles."
        tag={
          !wrapped && open.length >= 2 ? (
            <Button
              size="sm"
              variant="subtle"
              disabled={busy}
              onClick={() =>
                update((c) => ({
                  ...c,
                  taskActions: open.reduce(
                    (acc, t) => upsert(acc, { taskId: t.id, action: 'carry' as const }),
                    c.taskActions,
                  ),
                }))
              }
            >
              <ChevronsRight size={14} aria-hidden />
              {carryToToday ? 'Carry all to today' : 'Carry all to tomorrow'}
            </Button>
          ) : null
        }
      >
        {unfinished.length === 0 ? (
          <p className="text-sm text-fg-subtle">Nothing left open for this day.</p>
        ) : (
          unfinished.map((task) => {
            const applied = appliedAction.get(task.id);
            const value = applied ? applied.action : actionOf(task.id);
            let choices: ReactNode;
            let footer: string | null;
            if (applied) {
              choices = <Badge>Decided when wrapped</Badge>;
              footer =
                applied.action === 'carry'
                  ? `Carried to ${formatShortDay(applied.toDay ?? addDays(day, 1))}`
                  : 'Let go quietly';
            } else if (task.carriedToTaskId !== null) {
              choices = <Badge>Already carried</Badge>;
              footer = 'Already carried forward — nothing to decide here';
            } else {
              choices = (
                <ChoiceGroup
                  label={`What should happen to ${task.title}?`}
                  options={options}
                  value={value}
                  disabled={wrapped}
                  onChange={(action) =>
                    update((c) => ({
                      ...c,
                      taskActions: upsert(c.taskActions, { taskId: task.id, action }),
                    }))
                  }
                />
              );
              footer = options.find((o) => o.value === value)?.helper ?? null;
            }
            return (
              <TaskCard
                key={task.id}
                tone="neutral"
                meta={meta(task)}
                title={task.title}
                struck={value === 'drop'}
                footer={footer}
              >
                {choices}
              </TaskCard>
            );
          })
        )}
      </Section>

      <div className="grid gap-4 lg:grid-cols-2">
        <EnergyPanel
          energy={energy}
          onChange={(value) => update((c) => ({ ...c, energy: value }))}
        />
        <Card className="flex flex-col gap-3 p-4">
          <div className="flex items-start justify-between gap-3">
            <div>
              <h3 className="font-display text-base font-semibold text-fg">
                What supported your focus?
              </h3>
              <p className="text-xs text-fg-muted">
                A brief trace of what gave you leverage today.
              </p>
            </div>
            <span className="shrink-0 font-mono text-[11px] text-fg-subtle">{`${note.length} / ${NOTE_MAX} max`}</span>
          </div>
          <textarea
            aria-label="What supported your focus?"
            className={cx(INPUT_STYLE, 'min-h-20 resize-none')}
            maxLength={NOTE_MAX}
            placeholder="Optional — one line is plenty."
            value={note}
            onPaste={draft.pasteWithin(NOTE_MAX)}
            onChange={(event) => {
              const text = event.target.value;
              update((c) => ({ ...c, note: text }));
            }}
          />
          <div className="flex items-center gap-2.5 rounded-lg border border-hairline bg-surface-mid/50 px-3 py-2">
            <CompanionSprite state="IDLE" size={26} />
            <span className="text-sm font-medium text-fg">Zuki</span>
            <Badge className="shrink-0 whitespace-nowrap">Desk Companion</Badge>
            <span className="min-w-0 text-xs text-fg-muted">{`“${companionLine(data.metrics)}”`}</span>
          </div>
        </Card>
      </div>

      {notice ? (
        <div
          role="status"
          className="rounded-lg border border-recovery/50 bg-recovery/10 px-4 py-3 text-sm text-recovery-soft"
        >
          {notice}
        </div>
      ) : null}
      {failed ? (
        <div
          role="status"
          className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-recovery/50 bg-recovery/10 px-4 py-3 text-sm text-recovery-soft"
        >
          <span className="min-w-0 flex-1">{unsavedDraftText(failed)}</span>
          <Button size="sm" variant="subtle" onClick={() => void draft.save()}>
            Try again
          </Button>
        </div>
      ) : null}

      <div className="flex flex-wrap items-center justify-between gap-3 border-t border-hairline pt-4">
        <span className="flex items-center gap-2 text-sm text-fg-muted">
          {failed ? (
            <CircleAlert size={16} className="text-recovery-soft" aria-hidden />
          ) : (
            <CircleCheck size={16} className="text-focus-soft" aria-hidden />
          )}
          {wrapped
            ? 'Reflection recorded locally • Ready for shutoff'
            : failed
              ? 'Not saved'
              : saved
                ? 'Draft saved locally'
                : 'Nothing saved yet — changes save as you go'}
        </span>
        <div className="flex items-center gap-2">
          {wrapped ? (
            <>
              <Button variant="ghost" onClick={onDone}>
                <ArrowLeft size={16} aria-hidden />
                Back to Today
              </Button>
              <Button
                variant="primary"
                size="lg"
                disabled={busy}
                onClick={() => void saveChanges()}
              >
                <Check size={18} aria-hidden />
                Save changes
              </Button>
            </>
          ) : (
            <>
              <Button variant="ghost" disabled={busy} onClick={() => void skip()}>
                Skip reflection
              </Button>
              <Button variant="primary" size="lg" disabled={busy} onClick={() => void finish()}>
                <Moon size={18} aria-hidden />
                Finish day
              </Button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}

function Section({
  title,
  line,
  tag,
  children,
}: {
  title: string;
  line: string;
  tag?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section aria-label={title} className="flex flex-col gap-3">
      <div className="flex flex-wrap items-end justify-between gap-2">
        <div>
          <h2 className="font-display text-lg font-semibold text-fg">{title}</h2>
          <p className="text-sm text-fg-muted">{line}</p>
        </div>
        {tag}
      </div>
      {children}
    </section>
  );
}

function TaskCard({
  tone,
  meta,
  title,
  struck = false,
  footer,
  children,
}: {
  tone: 'focus' | 'neutral';
  meta: string;
  title: string;
  struck?: boolean;
  footer: string | null;
  children: ReactNode;
}) {
  return (
    <Card className="flex flex-col gap-2 p-4">
      <div className="flex flex-wrap items-center justify-between gap-x-4 gap-y-2">
        <div className="flex min-w-0 flex-1 basis-56 items-start gap-2.5">
          <span
            className={cx('mt-1.5 size-2 shrink-0 rounded-full', DOT_TONES[tone])}
            aria-hidden
          />
          <div className="min-w-0">
            <Label>{meta}</Label>
            <p
              className={cx(
                'truncate text-sm font-medium',
                struck ? 'text-fg-subtle line-through' : 'text-fg',
              )}
              title={title}
            >
              {title}
            </p>
          </div>
        </div>
        {children}
      </div>
      {footer ? (
        <p className="flex items-center gap-1.5 pl-[18px] text-xs text-fg-subtle">
          <CornerDownRight size={12} aria-hidden />
          {footer}
        </p>
      ) : null}
    </Card>
  );
}

const ENERGY_OPTIONS: Array<ChoiceOption<number>> = ENERGY_LEVELS.map(([value, label]) => ({
  value,
  label: `${value} — ${label}`,
  tone: 'focus',
  icon: <span className="size-1.5 rounded-full bg-fg-subtle" aria-hidden />,
}));

function EnergyPanel({
  energy,
  onChange,
}: {
  energy: number | null;
  onChange: (energy: number | null) => void;
}) {
  return (
    <Card className="flex flex-col gap-3 p-4">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h3 className="font-display text-base font-semibold text-fg">Energy ledger</h3>
          <p className="text-xs text-fg-muted">
            How did your physical and cognitive battery feel overall?
          </p>
        </div>
        <BatteryMedium size={18} className="shrink-0 text-focus-soft" aria-hidden />
      </div>
      <ChoiceGroup
        label="Energy"
        options={ENERGY_OPTIONS}
        value={energy}
        clearable
        onChange={onChange}
        className="grid grid-cols-1 gap-2 sm:grid-cols-2"
      />
      <p className="text-[11px] text-fg-subtle">Not a scorecard • Private to you.</p>
    </Card>
  );
}
