import { Plus, Star } from 'lucide-react';
import { useState } from 'react';
import type { FormEvent } from 'react';
import { monthOfDay } from '../../shared/dates';
import { userFacingMessage } from '../data';
import { cx, INPUT_STYLE, Select } from '../kit';
import { taskDraftKey } from '../store/taskSlice';
import { useAppStore } from '../store/appStore';
import { useDraft } from '../store/useDraft';
import type { TaskDraft } from '../store/taskSlice';
import { TITLE_MAX } from './repository';

const EMPTY_TASK: TaskDraft = { title: '', estimate: '', important: false, goalId: '' };

/**
 * Adds a task for today, optionally linked to an active goal of this month. A refusal shows
 * under the form and the fields keep what was typed; a database failure shows its user text,
 * never the database's. What is typed is the form's draft in the store until the task is added,
 * so a page that goes (a tray command, quitting) loses none of it.
 */
export function AddTaskForm({
  goalId = null,
  autoFocus = false,
}: {
  goalId?: string | null;
  autoFocus?: boolean;
}) {
  const goals = useAppStore((s) => s.goals);
  const today = useAppStore((s) => s.today);
  const createTask = useAppStore((s) => s.createTask);
  const draft = useDraft(taskDraftKey(goalId), EMPTY_TASK);
  const { title, estimate, important } = draft.content;
  const [error, setError] = useState<string | null>(null);
  // A task of today links only to a goal of today's month.
  const activeGoals = goals.filter(
    (g) => g.goal.status === 'active' && g.goal.month === monthOfDay(today),
  );
  // A goal kept from another month (the day turned) is no longer offered, nor sent.
  const chosenGoal = activeGoals.some((g) => g.goal.id === draft.content.goalId)
    ? draft.content.goalId
    : '';

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    try {
      await createTask({
        title,
        monthlyGoalId: goalId ?? (chosenGoal || null),
        estimatedMinutes: estimate === '' ? null : Number(estimate),
        importance: important ? 'high' : 'normal',
      });
      draft.drop();
      setError(null);
    } catch (failure) {
      setError(userFacingMessage(failure));
    }
  };

  return (
    <form className="flex flex-col gap-2" onSubmit={(e) => void submit(e)}>
      <div className="flex items-center gap-2">
        <Plus size={16} className="shrink-0 text-fg-muted" aria-hidden />
        <input
          className={INPUT_STYLE}
          placeholder="Add a task for today…"
          aria-label="New task title"
          maxLength={TITLE_MAX}
          autoFocus={autoFocus}
          value={title}
          onPaste={draft.pasteWithin(TITLE_MAX)}
          onChange={(e) => draft.set({ title: e.currentTarget.value })}
        />
        <button
          type="submit"
          className="h-7 shrink-0 rounded-lg border border-hairline bg-surface-mid px-2.5 font-mono text-xs text-fg transition-colors duration-150 hover:border-hairline-strong hover:bg-surface-high"
        >
          Enter
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-2 pl-6">
        <input
          className={cx(INPUT_STYLE, 'max-w-24 py-1.5 font-mono text-xs')}
          placeholder="Est. min"
          aria-label="Estimated minutes"
          inputMode="numeric"
          maxLength={3}
          value={estimate}
          onChange={(e) => draft.set({ estimate: e.currentTarget.value.replace(/\D/g, '') })}
        />
        <button
          type="button"
          aria-pressed={important}
          onClick={() => draft.set({ important: !important })}
          className={cx(
            'flex h-8 items-center gap-1.5 rounded-lg border px-2.5 text-xs transition-colors duration-150',
            important
              ? 'border-recovery/60 bg-recovery/10 text-recovery-soft'
              : 'border-hairline bg-surface-low text-fg-muted hover:border-hairline-strong',
          )}
        >
          <Star size={13} className={important ? 'fill-recovery text-recovery' : ''} aria-hidden />
          Important
        </button>
        {goalId === null && activeGoals.length > 0 ? (
          <Select
            aria-label="Link to monthly goal"
            value={chosenGoal}
            onChange={(e) => draft.set({ goalId: e.currentTarget.value })}
            className="w-auto max-w-56 py-1.5 text-xs"
          >
            <option value="">No goal</option>
            {activeGoals.map((g) => (
              <option key={g.goal.id} value={g.goal.id}>
                {g.goal.title}
              </option>
            ))}
          </Select>
        ) : null}
      </div>
      {error ? <p className="pl-6 text-xs text-recovery">{error}</p> : null}
    </form>
  );
}
