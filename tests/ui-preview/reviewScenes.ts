/*
 * The Reviews preview scenes: seven weeks of seeded work (goals, tasks, sessions, interruptions,
 * a task carried three times) on a fixed day, Friday 20 March 2026, run through the real review
 * engine and pattern rules; the store's review actions answer the views made from them. Some
 * scenes then press buttons, type and scroll, as a user would, once the page has rendered.
 */
import { HostError } from '../../ui/shared/host';
import type { LocalDb } from '../../ui/main/data';
import type { MonthlyGoal } from '../../ui/main/goals/records';
import { computePeriodReview, ENGINE_VERSION } from '../../ui/main/reviews/engine';
import type { GoalDecision } from '../../ui/main/reviews/goalDecisions';
import { assemblePeriodDays, periodRange } from '../../ui/main/reviews/loadPeriod';
import type { PeriodRecords } from '../../ui/main/reviews/loadPeriod';
import {
  patternInputsFromSpan,
  patternWindow,
  patternWindowEnd,
} from '../../ui/main/reviews/loadPatterns';
import { EMPTY_PATTERN_INPUTS, evaluatePatterns } from '../../ui/main/reviews/patterns';
import {
  monthPeriod,
  nextPeriod,
  periodState,
  previousPeriod,
  weekPeriod,
} from '../../ui/main/reviews/periods';
import type { ReviewPeriod } from '../../ui/main/reviews/periods';
import type { LoadedReview } from '../../ui/main/reviews/snapshots';
import type { GoalInfo, MonthView, WeekView } from '../../ui/main/reviews/views';
import type { AppStore } from '../../ui/main/store/appStore';
import type { AppState } from '../../ui/main/store/types';
import type { DailyTask } from '../../ui/main/tasks/records';
import { addDays, monthOfDay, weekdayOf } from '../../ui/shared/dates';
import type { FocusSession, Interruption } from '../../ui/shared/session/records';
import { button, heading, once, type } from './goalScenes';
import { whenReady } from './todayScenes';

const TODAY = '2026-03-20';
const NOW = new Date(2026, 2, 20, 16, 30).getTime();
const FIRST = '2026-01-19';
const at = (day: string, hour: number, minute = 0) => {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y!, m! - 1, d, hour, minute).toISOString();
};
let serial = 0;
const id = (kind: number) =>
  `00000000-0000-4000-${8000 + kind}-${String(++serial).padStart(12, '0')}`;

function goal(title: string, month: string, over: Partial<MonthlyGoal> = {}): MonthlyGoal {
  return {
    id: id(1),
    title,
    description: '',
    category: 'study',
    targetType: 'DAYS_ACTIVE',
    targetValue: 20,
    month,
    status: 'active',
    createdAt: at(`${month}-01`, 9),
    updatedAt: at(`${month}-01`, 9),
    ...over,
  };
}

const GOALS = [
  goal('Practise DSA', '2026-03', {
    description: 'Twenty minutes of problems before work, most days.',
  }),
  goal('Gym twice a week', '2026-03', {
    category: 'fitness',
    targetType: 'SESSIONS',
    targetValue: 8,
  }),
  goal('Side project: budget app', '2026-03', {
    category: 'coding',
    targetType: 'FOCUS_MINUTES',
    targetValue: 600,
  }),
  goal('Ship the beta', '2026-02', { category: 'work', targetType: 'SESSIONS', targetValue: 16 }),
  goal('Read more fiction', '2026-02', {
    category: 'personal',
    targetType: 'NONE',
    targetValue: null,
  }),
  goal('Wake up at 6:30', '2026-02', { category: 'personal', targetValue: 20 }),
  goal('Tidy the flat', '2026-01', { category: 'personal', targetType: 'NONE', targetValue: null }),
];

/** A small fixed-seed generator, so the scenes look the same on every run. */
let seed = 7;
const rand = () => {
  seed = (seed * 16807) % 2147483647;
  return seed / 2147483647;
};

function seedRecords(): PeriodRecords {
  const tasks: DailyTask[] = [];
  const sessions: FocusSession[] = [];
  const interruptions: Interruption[] = [];
  let carriedFrom: string | null = null;
  for (let day = FIRST; day <= TODAY; day = addDays(day, 1)) {
    const weekday = weekdayOf(day);
    const monthGoals = GOALS.filter((g) => g.month === monthOfDay(day));
    const weekend = weekday === 0 || weekday === 6;
    // The week of 9 March was a quiet one.
    const quiet = day >= '2026-03-09' && day <= '2026-03-13';
    const dayTasks: DailyTask[] = [];
    const count = weekend ? 1 : 3 + Math.floor(rand() * 2);
    for (let i = 0; i < count; i += 1) {
      const linked =
        monthGoals.length > 0 && rand() < 0.6 ? monthGoals[i % monthGoals.length]! : null;
      const roll = rand();
      const future = day === TODAY && i > 0;
      const status: DailyTask['status'] = future
        ? 'todo'
        : quiet
          ? roll < 0.5
            ? 'moved'
            : 'todo'
          : roll < 0.55
            ? 'done'
            : roll < 0.7
              ? 'partial'
              : roll < 0.85
                ? 'moved'
                : roll < 0.92
                  ? 'skipped'
                  : 'todo';
      dayTasks.push({
        id: id(2),
        title: `Task ${serial}`,
        monthlyGoalId: linked?.id ?? null,
        estimatedMinutes: 30,
        importance: i === 0 ? 'high' : 'normal',
        status,
        scheduledDate: day,
        completedAt: status === 'done' ? at(day, 17) : null,
        createdAt: at(day, 8, i),
        updatedAt: at(day, 8, i),
        carriedFromTaskId: null,
        carryCount: 0,
        carriedToTaskId: null,
      });
    }
    // One task that keeps moving: carried on three times in the last weeks.
    if (['2026-03-02', '2026-03-03', '2026-03-04', '2026-03-05'].includes(day)) {
      const row: DailyTask = {
        ...dayTasks[0]!,
        id: id(2),
        title: 'Book the dentist',
        status: day === '2026-03-05' ? 'todo' : 'moved',
        carriedFromTaskId: carriedFrom,
        carryCount: carriedFrom ? tasks.filter((t) => t.title === 'Book the dentist').length : 0,
      };
      carriedFrom = row.id;
      dayTasks.push(row);
    }
    tasks.push(...dayTasks);
    if (quiet || (weekend && rand() < 0.6)) continue;
    const n = weekday === 2 ? 3 : 1 + Math.floor(rand() * 2);
    for (let s = 0; s < n; s += 1) {
      if (day === TODAY && s > 0) break;
      const hour = 9 + s * 2 + (rand() < 0.3 ? 1 : 0);
      const minutes = 20 + Math.floor(rand() * 35);
      const task = dayTasks[s % dayTasks.length]!;
      const session: FocusSession = {
        id: id(3),
        taskId: task.id,
        plannedDurationSeconds: 1500,
        startedAt: at(day, hour),
        endedAt: at(day, hour, minutes),
        elapsedSeconds: minutes * 60,
        segmentStartedAt: null,
        status: 'completed',
        pauseReason: null,
        lastSeenAt: at(day, hour, minutes),
        createdAt: at(day, hour),
        updatedAt: at(day, hour, minutes),
      };
      sessions.push(session);
      if (rand() < 0.35) {
        const back = rand() < 0.8 ? 60 + Math.floor(rand() * 900) : 2400;
        interruptions.push({
          id: id(4),
          sessionId: session.id,
          source: 'reported',
          category: rand() < 0.5 ? 'phone' : 'social',
          reportedAt: at(day, hour, 10),
          resolution: 'resumed',
          returnedAt: at(day, hour, 10 + Math.round(back / 60)),
          timeToReturnSeconds: back,
          createdAt: at(day, hour, 10),
          updatedAt: at(day, hour, 10),
        });
      }
    }
  }
  const goals = GOALS.map((g) => {
    const goalTasks = tasks.filter((t) => t.monthlyGoalId === g.id);
    const ids = new Set(goalTasks.map((t) => t.id));
    return { goal: g, tasks: goalTasks, sessions: sessions.filter((s) => ids.has(s.taskId ?? '')) };
  });
  return { sessions, events: [], tasks, interruptions, goals };
}

const RECORDS = seedRecords();
const NO_RECORDS: PeriodRecords = {
  sessions: [],
  events: [],
  tasks: [],
  interruptions: [],
  goals: [],
};

/** Only the pattern rules' read of tasks by id goes to this handle; every task is loaded. */
const noDb: LocalDb = {
  select: () => Promise.resolve([]),
  execute: () => Promise.resolve({ rowsAffected: 0 }),
  transaction: () => Promise.resolve([]),
};

const goalInfos: Record<string, GoalInfo> = Object.fromEntries(GOALS.map((g) => [g.id, g]));

async function loaded(
  period: ReviewPeriod,
  records: PeriodRecords,
  notes: Record<string, string> = {},
): Promise<LoadedReview> {
  const previous = previousPeriod(period);
  const end = patternWindowEnd(period, TODAY);
  const first =
    end && patternWindow(end)[0]! < previous.first ? patternWindow(end)[0]! : previous.first;
  const days: string[] = [];
  for (let d = first; d <= period.last; d = addDays(d, 1)) days.push(d);
  const span = assemblePeriodDays(days, records, { nowMs: NOW });
  const review = computePeriodReview({
    period,
    today: TODAY,
    nowMs: NOW,
    range: periodRange(span, period.days),
    previous: { period: previous, range: periodRange(span, previous.days) },
  });
  const inputs = end
    ? await patternInputsFromSpan(noDb, span, period, end, TODAY, NOW)
    : EMPTY_PATTERN_INPUTS;
  const past = periodState(period, TODAY) === 'past';
  return {
    period,
    source: past ? 'snapshot' : 'live',
    review,
    patterns: evaluatePatterns(inputs),
    engineVersion: ENGINE_VERSION,
    generatedAt: past ? at(addDays(period.last, 1), 9) : null,
    outdated: false,
    notes,
  };
}

const WEEK_NOTES = {
  wentWell: 'Mornings without chat open were the difference: two deep blocks before ten.',
  intentions: 'Keep Tuesdays for the budget app; plan at most three tasks a day.',
};

async function weekView(
  day: string,
  records = RECORDS,
  notes: Record<string, string> = WEEK_NOTES,
): Promise<WeekView> {
  const week = weekPeriod(day);
  const next = nextPeriod(week);
  return {
    week,
    previous: previousPeriod(week),
    next,
    current: weekPeriod(TODAY),
    canGoNext: periodState(next, TODAY) !== 'future',
    review: await loaded(week, records, notes),
    goals: goalInfos,
  };
}

async function monthView(
  month: string,
  decisions: GoalDecision[],
  records = RECORDS,
  notes: Record<string, string> = {},
  goals = goalInfos,
): Promise<MonthView> {
  const period = monthPeriod(month);
  const next = nextPeriod(period);
  return {
    month: period,
    previous: previousPeriod(period),
    next,
    current: monthPeriod(monthOfDay(TODAY)),
    canGoNext: periodState(next, TODAY) !== 'future',
    nextMonth: next.key,
    review: await loaded(period, records, notes),
    goals,
    decisions,
  };
}

const [beta, fiction, wake] = GOALS.slice(3);
const PENDING: GoalDecision[] = [
  { goalId: beta!.id, decision: 'modify', title: 'Ship the beta to ten testers', targetValue: 12 },
  { goalId: fiction!.id, decision: 'continue' },
];
/** Next month's target typed as 2.5: the card says what is wrong under the fields. */
const INVALID: GoalDecision[] = [{ ...PENDING[0]!, targetValue: 2.5 }, PENDING[1]!];
const APPLIED = '2026-03-01T09:12:00.000Z';
const CARRIED_OUT: GoalDecision[] = [
  { goalId: beta!.id, decision: 'continue', appliedAt: APPLIED, nextGoalId: 'n1' },
  { goalId: fiction!.id, decision: 'let_go', appliedAt: APPLIED, nextGoalId: null },
  { goalId: wake!.id, decision: 'complete', appliedAt: APPLIED, nextGoalId: null },
];

/** The goals as they are after the carried-out decisions: one let go, one completed. */
const AFTER_CARRY_OUT: Record<string, GoalInfo> = {
  ...goalInfos,
  [fiction!.id]: { ...fiction!, status: 'abandoned' },
  [wake!.id]: { ...wake!, status: 'completed' },
};
/** A goal set for February after its summary was saved. */
const LATE = goal('Sort the tax papers', '2026-02', { category: 'personal', targetType: 'NONE' });
const WITH_LATE: Record<string, GoalInfo> = { ...goalInfos, [LATE.id]: LATE };

interface ReviewScene {
  week?: () => Promise<WeekView>;
  month?: () => Promise<MonthView>;
  /** Opens the month tab on this month. */
  reviewsMonth?: string;
  saveFails?: boolean;
}

const never = () => new Promise<never>(() => {});
const dbFailure = () =>
  Promise.reject(new HostError('error returned from database: (code: 10) disk I/O error', 'io'));

const SCENES: Record<string, ReviewScene> = {
  'reviews-week': {},
  'reviews-week-chart': {},
  'reviews-week-table': {},
  'reviews-week-past': { week: () => weekView('2026-03-09') },
  'reviews-week-empty': { week: () => weekView(TODAY, NO_RECORDS, {}) },
  'reviews-week-months': { week: () => weekView('2026-02-23') },
  'reviews-week-why': {},
  'reviews-week-notsaved': { saveFails: true },
  'reviews-week-loading': { week: never },
  'reviews-week-error': { week: dbFailure },
  // A view no check turned away, which the page cannot draw: the frame's guard shows instead.
  'reviews-week-broken': {
    week: () =>
      weekView(TODAY).then((view) => ({
        ...view,
        review: { ...view.review, review: { ...view.review.review, totals: {} as never } },
      })),
  },
  'reviews-month': { reviewsMonth: '2026-03' },
  'reviews-month-timeline': { reviewsMonth: '2026-03' },
  'reviews-month-weeks': { reviewsMonth: '2026-03' },
  'reviews-month-modify': { reviewsMonth: '2026-02', month: () => monthView('2026-02', PENDING) },
  'reviews-month-invalid': { reviewsMonth: '2026-02', month: () => monthView('2026-02', INVALID) },
  'reviews-month-done': {
    reviewsMonth: '2026-02',
    month: () =>
      monthView(
        '2026-02',
        CARRIED_OUT,
        RECORDS,
        {
          worked: 'Shipping small slices every Tuesday.',
          change: 'Fewer goals: two is enough.',
        },
        AFTER_CARRY_OUT,
      ),
  },
  'reviews-month-late': {
    reviewsMonth: '2026-02',
    month: () => monthView('2026-02', PENDING, RECORDS, {}, WITH_LATE),
  },
  'reviews-month-error': { reviewsMonth: '2026-01', month: dbFailure },
  'reviews-month-empty': {
    reviewsMonth: '2026-03',
    month: () => monthView('2026-03', [], NO_RECORDS),
  },
  'reviews-month-toast': { reviewsMonth: '2026-02', month: () => monthView('2026-02', PENDING) },
};

function reviewState(scene: ReviewScene): Partial<AppState> {
  return {
    page: 'reviews',
    today: TODAY,
    reviewsMonth: scene.reviewsMonth ?? null,
    loadWeeklyReview: (day) => (scene.week ? scene.week() : weekView(day ?? TODAY)),
    loadMonthlyReview: (month) => (scene.month ? scene.month() : monthView(month ?? '2026-03', [])),
    saveWeeklyReviewNotes: (_day, notes) =>
      scene.saveFails ? dbFailure() : Promise.resolve(notes as Record<string, string>),
    saveMonthlyReviewNotes: (_month, notes) => Promise.resolve(notes as Record<string, string>),
    saveGoalDecision: () => Promise.resolve(PENDING),
    applyGoalDecisions: () =>
      Promise.resolve({ continued: 1, modified: 1, completed: 0, letGo: 0, nextMonth: '2026-03' }),
  };
}

/**
 * Scrolls the page so that `el`'s section starts just below the sticky tab bar (or, with
 * `end`, so that the page's end shows), once what the page shows has settled.
 */
function scrollTo(el: Element, where: 'section' | 'end' = 'section') {
  setTimeout(() => {
    const main = el.closest('main');
    if (!main) return;
    if (where === 'end') {
      main.scrollTo({ top: main.scrollHeight });
      return;
    }
    const section = el.closest('section, [class*="rounded-xl"]') ?? el;
    // Whole pixels: a fractional scroll is drawn a pixel apart in WebKit's two drawing modes.
    main.scrollBy({
      top: Math.round(section.getBoundingClientRect().top - main.getBoundingClientRect().top - 76),
    });
  }, 300);
}

function act(scene: string) {
  const presses: Record<string, string> = {
    'reviews-week-table': 'Show daily focus as a table',
    'reviews-week-why': 'Why am I seeing this?',
  };
  const press = presses[scene];
  if (press) {
    once(button(press), (b) => {
      b.click();
      scrollTo(b);
    });
  }
  if (scene === 'reviews-week-notsaved') {
    once(
      () => document.querySelector<HTMLTextAreaElement>('#review-note-inTheWay'),
      (area) => {
        type(area, 'Two late nights and a day of meetings.');
        area.blur();
        scrollTo(area);
      },
    );
  }
  const sections: Record<string, string> = {
    'reviews-week-chart': 'Daily focus',
    'reviews-week-months': 'Goal consistency',
    'reviews-month-timeline': 'Focus across the month',
    'reviews-month-weeks': 'Cadence & Return Audit',
  };
  const section = sections[scene];
  if (section) once(heading(section), (h) => scrollTo(h));
  if (
    scene === 'reviews-month-modify' ||
    scene === 'reviews-month-invalid' ||
    scene === 'reviews-month-done' ||
    scene === 'reviews-month-late'
  ) {
    once(heading('Monthly Goals & Intentions'), (h) => scrollTo(h));
  }
  if (scene === 'reviews-month-toast') {
    once(
      () =>
        [...document.querySelectorAll('button')].find((b) =>
          b.textContent?.startsWith('Complete Monthly Review'),
        ),
      (b) => {
        b.click();
        scrollTo(b, 'end');
      },
    );
  }
}

/** Fills the store for `scene` once the preview's data is ready. */
export function applyReviewScene(store: AppStore, scene: string): void {
  const chosen = SCENES[scene];
  if (!chosen) return;
  whenReady(store, () => {
    store.setState(reviewState(chosen));
    act(scene);
  });
}
