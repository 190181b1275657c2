import { CalendarClock } from 'lucide-react';
import { Button, Card } from '../kit';
import { useAppStore } from '../store/appStore';

/* The month-end prompt: it opens last month's review, where each goal gets its decision. */
export function NewMonthCard() {
  const monthEnd = useAppStore((s) => s.monthEnd);
  const openMonthlyReview = useAppStore((s) => s.openMonthlyReview);
  if (monthEnd == null) return null;
  return (
    <Card aria-label="New month" className="flex items-center gap-4 border-plan/40 bg-plan/10 p-4">
      <CalendarClock size={22} className="shrink-0 text-plan-soft" aria-hidden />
      <div className="min-w-0 flex-1">
        <h2 className="font-display text-base font-semibold text-fg">New month</h2>
        <p className="text-sm text-plan-soft">
          You have unfinished goals from last month. Decide what happens to them.
        </p>
      </div>
      <Button variant="subtle" onClick={() => openMonthlyReview(monthEnd.month)}>
        Review goals
      </Button>
    </Card>
  );
}
