import { Plus } from 'lucide-react';
import { useState } from 'react';
import { formatMonthLabel, monthOfDay } from '../../shared/dates';
import { useCompanionState } from '../companion/useCompanionState';
import { Badge, Button, Card, Label } from '../kit';
import { goalDraftKey, useAppStore, useAppStoreApi } from '../store';
import type { AppState } from '../store';
import { CompanionLineCard } from '../today/CompanionLineCard';
import { NewMonthCard } from '../today/NewMonthCard';
import { GoalCard } from './GoalCard';
import { GoalEditor } from './GoalEditor';
import type { GoalPreset } from './GoalEditor';
import type { MonthlyGoal } from './records';
import { useEarlierGoals } from './useEarlierGoals';

/** More active goals than this in a month, and the page gently says so. */
export const MANY_GOALS = 5;

export const EXAMPLES: ReadonlyArray<{ chip: string; draft: GoalPreset }> = [
  {
    chip: 'Practise DSA on 20 days',
    draft: { title: 'Practise DSA', category: 'study', targetType: 'DAYS_ACTIVE', targetValue: 20 },
  },
  {
    chip: '16 gym sessions',
    draft: { title: 'Gym', category: 'fitness', targetType: 'SESSIONS', targetValue: 16 },
  },
  {
    chip: '10 hours on a side project',
    draft: {
      title: 'Side project',
      category: 'coding',
      targetType: 'FOCUS_MINUTES',
      targetValue: 600,
    },
  },
];

type Dialog =
  | { kind: 'none' }
  | { kind: 'new'; draft: GoalPreset | null }
  | { kind: 'edit'; goal: MonthlyGoal };

function pageLine(active: number): string {
  if (active === 0) return 'One clear intention for the month is plenty to start.';
  if (active > MANY_GOALS) {
    return "That's a lot for one month. Fewer goals usually means more progress.";
  }
  return `${active} active ${active === 1 ? 'goal' : 'goals'} this month. One small step today is enough.`;
}

/** The editor that holds typed text not saved yet, open again where it was left. */
function keptDialog({ drafts, goals }: AppState): Dialog {
  const kept = (key: string) => drafts[key] !== undefined && drafts[key].status !== 'saved';
  if (kept(goalDraftKey(null))) return { kind: 'new', draft: null };
  const edited = goals.find((g) => kept(goalDraftKey(g.goal.id)));
  return edited ? { kind: 'edit', goal: edited.goal } : { kind: 'none' };
}

/**
 * This month's goals with their progress and tasks, examples for an empty month, then next
 * month's goals (prepared early) and those of earlier months.
 */
export function GoalsPage() {
  const goals = useAppStore((s) => s.goals);
  const today = useAppStore((s) => s.today);
  const companion = useCompanionState();
  const store = useAppStoreApi();
  const [dialog, setDialog] = useState<Dialog>(() => keptDialog(store.getState()));

  const month = monthOfDay(today);
  const current = goals.filter((g) => g.goal.month === month);
  const { goals: others, continuations } = useEarlierGoals(month);
  // A month carried out early prepares the next one: its goals wait apart from the past ones.
  const upcoming = others.filter((g) => g.goal.month > month);
  const earlier = others.filter((g) => g.goal.month < month);
  const active = current.filter((g) => g.goal.status === 'active').length;
  const openNew = (draft: GoalPreset | null = null) => setDialog({ kind: 'new', draft });
  const close = () => setDialog({ kind: 'none' });

  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-5 px-6 py-6">
      <NewMonthCard />
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div className="min-w-0">
          <Label>Intention → daily action</Label>
          <h1 className="font-display text-2xl font-semibold text-fg">Monthly Goals</h1>
          <p className="text-sm text-fg-muted">
            {`${formatMonthLabel(month)} · Break big intentions into calm, repeatable progress.`}
          </p>
        </div>
        <div className="flex items-center gap-3">
          <Badge>{`Active (${active})`}</Badge>
          <Button variant="primary" size="lg" onClick={() => openNew()}>
            <Plus size={18} aria-hidden />
            New Monthly Goal
          </Button>
        </div>
      </header>

      <CompanionLineCard
        state={companion.state}
        line={companion.state === 'IDLE' ? pageLine(active) : companion.line}
        className="border-hairline-strong"
      />

      {current.length === 0 ? (
        <Card className="flex flex-col items-start gap-3 border-dashed p-6">
          <h2 className="font-display text-lg font-semibold text-fg">
            What do you want this month to be about?
          </h2>
          <p className="text-sm text-fg-muted">
            Pick a direction and a gentle target. Missed days aren't failures, they're just days.
          </p>
          <div className="flex flex-wrap gap-2">
            {EXAMPLES.map(({ chip, draft }) => (
              <Button key={chip} variant="subtle" size="sm" onClick={() => openNew(draft)}>
                {chip}
              </Button>
            ))}
          </div>
          <Button variant="primary" onClick={() => openNew()}>
            <Plus size={16} aria-hidden />
            Create a goal
          </Button>
        </Card>
      ) : (
        <div className="grid gap-4 lg:grid-cols-2">
          {current.map((view) => (
            <GoalCard
              key={view.goal.id}
              view={view}
              onEdit={() => setDialog({ kind: 'edit', goal: view.goal })}
            />
          ))}
        </div>
      )}

      {[
        { name: 'Next month', views: upcoming },
        { name: 'Earlier months', views: earlier },
      ].map(({ name, views }) =>
        views.length > 0 ? (
          <section key={name} aria-label={name} className="flex flex-col gap-3">
            <h2 className="font-display text-lg font-semibold text-fg">{name}</h2>
            <div className="grid gap-4 lg:grid-cols-2">
              {views.map((view) => (
                <div key={view.goal.id} className="flex flex-col gap-1.5">
                  <Label>{formatMonthLabel(view.goal.month)}</Label>
                  <GoalCard
                    view={view}
                    continuedInto={continuations[view.goal.id]}
                    onEdit={() => setDialog({ kind: 'edit', goal: view.goal })}
                  />
                </div>
              ))}
            </div>
          </section>
        ) : null,
      )}

      {dialog.kind === 'new' ? <GoalEditor preset={dialog.draft} onClose={close} /> : null}
      {dialog.kind === 'edit' ? <GoalEditor goal={dialog.goal} onClose={close} /> : null}
    </div>
  );
}
