/*
 * The Reviews page: the week and the month tab. Only the open tab exists, so switching removes
 * the other page and its notes editor flushes. A month handed over through the store (the Today
 * page's "Review goals") opens the month tab on that month, and is then cleared from the store.
 */
import { useEffect, useState } from 'react';
import { useAppStore } from '../store/appStore';
import { MonthlyReviewPage } from './MonthlyReviewPage';
import { WeeklyReviewPage } from './WeeklyReviewPage';

export function ReviewsTab() {
  const reviewsMonth = useAppStore((s) => s.reviewsMonth);
  const clearReviewsMonth = useAppStore((s) => s.clearReviewsMonth);
  const [tab, setTab] = useState<'week' | 'month'>(reviewsMonth ? 'month' : 'week');
  const [taken, setTaken] = useState({ month: reviewsMonth, counter: 0 });

  // A newly handed-over month is taken while rendering, so the month page starts on it.
  if (reviewsMonth && reviewsMonth !== taken.month) {
    setTaken({ month: reviewsMonth, counter: taken.counter + 1 });
    setTab('month');
  }

  useEffect(() => {
    if (reviewsMonth) clearReviewsMonth();
  }, [reviewsMonth, clearReviewsMonth]);

  return tab === 'week' ? (
    <WeeklyReviewPage onOpenMonthly={() => setTab('month')} />
  ) : (
    <MonthlyReviewPage
      key={`${taken.month ?? ''}:${taken.counter}`}
      initialMonth={taken.month}
      onOpenWeekly={() => setTab('week')}
    />
  );
}

export default ReviewsTab;
