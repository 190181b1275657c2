import { Trash2 } from 'lucide-react';
import { useRef, useState } from 'react';
import type { KeyboardEvent } from 'react';
import { monthOfDay } from '../../shared/dates';
import { userFacingMessage } from '../data';
import { Button, ChoiceGroup, cx, Field, INPUT_STYLE, Modal, Select } from '../kit';
import type { ChoiceOption } from '../kit';
import { goalDraftKey } from '../store/goalSlice';
import { useAppStore } from '../store/appStore';
import { useDraft } from '../store/useDraft';
import type { GoalDraft } from '../store/goalSlice';
import { GOAL_CATEGORIES } from '../tasks/records';
import type { GoalInput, GoalStatus, GoalTargetType, MonthlyGoal } from './records';
import { GOAL_DESCRIPTION_MAX, GOAL_TARGET_MAX, GOAL_TITLE_MAX } from './repository';

/** What an example chip opens the editor with. */
export interface GoalPreset {
  title: string;
  category: string;
  targetType: GoalTargetType;
  targetValue: number;
}

export const TARGET_TYPES: ReadonlyArray<{
  type: GoalTargetType;
  label: string;
  hint: string;
  field: string | null;
}> = [
  {
    type: 'DAYS_ACTIVE',
    label: 'Days active',
    hint: 'Show up on N days this month',
    field: 'Target days',
  },
  {
    type: 'SESSIONS',
    label: 'Sessions',
    hint: 'Complete N focus sessions',
    field: 'Target sessions',
  },
  {
    type: 'FOCUS_MINUTES',
    label: 'Focus minutes',
    hint: 'Accumulate N minutes of focus',
    field: 'Target minutes',
  },
  { type: 'NONE', label: 'No number', hint: 'A direction, tracked by tasks done', field: null },
];

const TYPE_OPTIONS: Array<ChoiceOption<GoalTargetType>> = TARGET_TYPES.map((t) => ({
  value: t.type,
  tone: 'plan',
  label: (
    <span className="flex flex-col">
      <span className="font-medium">{t.label}</span>{' '}
      <span className="text-xs opacity-80">{t.hint}</span>
    </span>
  ),
}));

type StatusChoice = GoalStatus | 'delete';

const capitalized = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

/**
 * What is wrong with the typed target (digits only), in words that name its field ("Target
 * days"), or null. The field starts empty: a target is the user's own choice.
 */
export function targetRefusal(field: string, text: string): string | null {
  const name = field.toLowerCase();
  const value = Number(text);
  if (text.trim() === '' || !Number.isInteger(value) || value <= 0) {
    return `Set the ${name} greater than zero`;
  }
  if (value > GOAL_TARGET_MAX) return `Set the ${name} to ${GOAL_TARGET_MAX} or less`;
  return null;
}

/**
 * Creates a goal, or edits one (its status included, and for this month's goals deletion behind
 * a confirmation). Failures show inside the dialog in their user text; the typed values stay.
 * What is typed is the goal's draft in the store until the goal is saved or the dialog is
 * cancelled: a page that goes (a tray command, quitting) loses none of it.
 */
export function GoalEditor({
  goal,
  preset,
  onClose,
}: {
  goal?: MonthlyGoal | null;
  preset?: GoalPreset | null;
  onClose: () => void;
}) {
  const today = useAppStore((s) => s.today);
  const createGoal = useAppStore((s) => s.createGoal);
  const updateGoal = useAppStore((s) => s.updateGoal);
  const deleteGoal = useAppStore((s) => s.deleteGoal);

  const draft = useDraft<GoalDraft>(goalDraftKey(goal?.id ?? null), {
    title: goal?.title ?? preset?.title ?? '',
    description: goal?.description ?? '',
    category: goal?.category ?? preset?.category ?? 'study',
    targetType: goal?.targetType ?? preset?.targetType ?? 'DAYS_ACTIVE',
    target: String(goal?.targetValue ?? preset?.targetValue ?? ''),
  });
  const { title, description, category, target } = draft.content;
  const type = draft.content.targetType as GoalTargetType;
  const cancel = () => {
    draft.drop();
    onClose();
  };
  const [status, setStatus] = useState<StatusChoice>(goal?.status ?? 'active');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const cancelDelete = useRef<HTMLButtonElement>(null);

  const canDelete = goal != null && goal.month === monthOfDay(today);
  const targetField = TARGET_TYPES.find((t) => t.type === type)?.field ?? null;
  // A category the list does not hold (stored by another version) stays choosable.
  const categories: readonly string[] = GOAL_CATEGORIES.includes(
    category as (typeof GOAL_CATEGORIES)[number],
  )
    ? GOAL_CATEGORIES
    : [...GOAL_CATEGORIES, category];

  const submit = async () => {
    if (busy) return;
    if (status === 'delete') {
      setConfirming(true);
      return;
    }
    const refusal = targetField ? targetRefusal(targetField, target) : null;
    if (refusal) {
      setError(refusal);
      return;
    }
    setBusy(true);
    const input: GoalInput = {
      title,
      description,
      category,
      targetType: type,
      targetValue: type === 'NONE' || target.trim() === '' ? null : Number(target),
    };
    try {
      if (goal) await updateGoal(goal.id, { ...input, status });
      else await createGoal(input);
      draft.drop();
      onClose();
    } catch (failure) {
      setError(userFacingMessage(failure));
      setBusy(false);
    }
  };

  const remove = async () => {
    if (!goal) return;
    setBusy(true);
    try {
      await deleteGoal(goal.id);
      draft.drop();
      onClose();
    } catch (failure) {
      setError(userFacingMessage(failure));
      setConfirming(false);
      setBusy(false);
    }
  };

  const backToEditor = () => {
    setConfirming(false);
    if (status === 'delete') setStatus(goal?.status ?? 'active');
  };

  /** Enter in a single-line field saves, as a form would. */
  const submitOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void submit();
  };

  if (confirming) {
    return (
      <Modal
        key="confirm"
        title="Delete monthly goal?"
        onClose={backToEditor}
        initialFocus={cancelDelete}
      >
        <p className="text-sm text-fg">This will remove this goal from your current month.</p>
        <p className="mt-1 text-xs text-fg-muted">Its tasks and focus history stay.</p>
        <div className="mt-5 flex justify-end gap-2">
          <Button ref={cancelDelete} variant="ghost" onClick={backToEditor}>
            Cancel
          </Button>
          <Button variant="danger" disabled={busy} onClick={() => void remove()}>
            <Trash2 size={16} aria-hidden />
            Delete
          </Button>
        </div>
      </Modal>
    );
  }

  return (
    <Modal key="editor" title={goal ? 'Edit monthly goal' : 'New monthly goal'} onClose={cancel}>
      <div className="flex flex-col gap-4">
        <Field label="What do you want this month to be about?">
          <input
            className={INPUT_STYLE}
            maxLength={GOAL_TITLE_MAX}
            placeholder="e.g. Become consistent with DSA"
            value={title}
            onPaste={draft.pasteWithin(GOAL_TITLE_MAX)}
            onChange={(e) => draft.set({ title: e.currentTarget.value })}
            onKeyDown={submitOnEnter}
          />
        </Field>
        <Field label="Description (optional)">
          <textarea
            className={cx(INPUT_STYLE, 'min-h-16 resize-none')}
            maxLength={GOAL_DESCRIPTION_MAX}
            placeholder="Why it matters, or what a good month looks like"
            value={description}
            onPaste={draft.pasteWithin(GOAL_DESCRIPTION_MAX)}
            onChange={(e) => draft.set({ description: e.currentTarget.value })}
          />
        </Field>
        <Field label="Category">
          <Select value={category} onChange={(e) => draft.set({ category: e.currentTarget.value })}>
            {categories.map((c) => (
              <option key={c} value={c}>
                {capitalized(c)}
              </option>
            ))}
          </Select>
        </Field>
        <div className="flex flex-col gap-1.5">
          <span className="text-xs font-medium text-fg-muted">How will you measure it?</span>
          <ChoiceGroup
            label="How will you measure it?"
            options={TYPE_OPTIONS}
            value={type}
            onChange={(targetType) => draft.set({ targetType })}
            className="grid grid-cols-2 gap-2"
            optionClassName="items-start"
          />
        </div>
        {targetField ? (
          <Field label={targetField}>
            <input
              className={INPUT_STYLE}
              inputMode="numeric"
              maxLength={String(GOAL_TARGET_MAX).length}
              value={target}
              onChange={(e) => draft.set({ target: e.currentTarget.value.replace(/\D/g, '') })}
              onKeyDown={submitOnEnter}
            />
          </Field>
        ) : null}
        {goal ? (
          <Field label="Status">
            <Select
              value={status}
              onChange={(e) => setStatus(e.currentTarget.value as StatusChoice)}
            >
              <option value="active">Active</option>
              <option value="completed">Completed</option>
              <option value="abandoned">Let it go</option>
              {canDelete ? <option value="delete">Delete</option> : null}
            </Select>
          </Field>
        ) : null}
        {error ? (
          <p role="alert" className="text-sm text-recovery">
            {error}
          </p>
        ) : null}
        <div className="flex items-center gap-2">
          {canDelete ? (
            <Button variant="danger" disabled={busy} onClick={() => setConfirming(true)}>
              <Trash2 size={16} aria-hidden />
              Delete goal
            </Button>
          ) : null}
          <div className="ml-auto flex gap-2">
            <Button variant="ghost" onClick={cancel}>
              Cancel
            </Button>
            <Button variant="primary" disabled={busy} onClick={() => void submit()}>
              {goal ? 'Save changes' : 'Create goal'}
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}
