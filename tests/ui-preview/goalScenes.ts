/*
 * The Goals and Day Wrap preview scenes: the store filled as the database would fill it, on a
 * fixed day (20 March 2026), with the Day Wrap's load and writes answered here. Some scenes then
 * press buttons and scroll, as a user would, once the page has rendered.
 */
import { HostError } from '../../ui/shared/host';
import { DayWrapError, emptyReflection } from '../../ui/main/dayWrap/records';
import type { HonestyAnswer, Reflection, TaskActionResult } from '../../ui/main/dayWrap/records';
import type { GoalProgress, GoalView, MonthlyGoal } from '../../ui/main/goals/records';
import { buildDayMetrics, goalDayView } from '../../ui/main/metrics/dayMetrics';
import type { DayData } from '../../ui/main/metrics/dayMetrics';
import type { AppStore } from '../../ui/main/store/appStore';
import type { AppState } from '../../ui/main/store/types';
import type { DailyTask } from '../../ui/main/tasks/records';
import type { FocusSession, Interruption } from '../../ui/shared/session/records';
import { whenReady } from './todayScenes';

const TODAY = '2026-03-20';
const YESTERDAY = '2026-03-19';
const at = (day: string, hhmm: string) => new Date(`${day}T${hhmm}:00`).toISOString();
let serial = 0;
const id = (kind: number) =>
  `00000000-0000-4000-${8000 + kind}-${String(++serial).padStart(12, '0')}`;

function goal(title: string, over: Partial<MonthlyGoal> = {}): MonthlyGoal {
  return {
    id: id(1),
    title,
    description: '',
    category: 'study',
    targetType: 'DAYS_ACTIVE',
    targetValue: 10,
    month: '2026-03',
    status: 'active',
    createdAt: at('2026-03-01', '09:00'),
    updatedAt: at('2026-03-01', '09:00'),
    ...over,
  };
}

function task(title: string, over: Partial<DailyTask> = {}): DailyTask {
  return {
    id: id(2),
    title,
    monthlyGoalId: null,
    estimatedMinutes: null,
    importance: 'normal',
    status: 'todo',
    scheduledDate: TODAY,
    completedAt: null,
    createdAt: at(TODAY, '08:00'),
    updatedAt: at(TODAY, '08:00'),
    carriedFromTaskId: null,
    carryCount: 0,
    carriedToTaskId: null,
    ...over,
  };
}

const progress = (over: Partial<GoalProgress>): GoalProgress => ({
  current: 0,
  target: 10,
  unit: 'days',
  ratio: 0,
  tasksDone: 0,
  tasksTotal: 0,
  ...over,
});

// Goals: one of each kind, a card past five tasks, and last month's.
const dsa = goal('Practise DSA', {
  description: 'Twenty minutes of problems before work, most days.',
});
const dsaTasks = [
  task('Two graph problems', { monthlyGoalId: dsa.id, importance: 'high', estimatedMinutes: 40 }),
  task('Review dynamic programming notes', {
    monthlyGoalId: dsa.id,
    status: 'done',
    scheduledDate: YESTERDAY,
  }),
];
const read = goal('Read more fiction', {
  category: 'personal',
  targetType: 'NONE',
  targetValue: null,
});
const gym = goal('Gym twice a week', {
  category: 'fitness',
  targetType: 'SESSIONS',
  targetValue: 8,
});
const gymTasks = [
  task('Leg day', { monthlyGoalId: gym.id, estimatedMinutes: 60 }),
  task('Stretching', { monthlyGoalId: gym.id, scheduledDate: YESTERDAY, status: 'done' }),
  task('Upper body', { monthlyGoalId: gym.id, scheduledDate: '2026-03-17', status: 'done' }),
  task('Swim 1 km', { monthlyGoalId: gym.id, scheduledDate: '2026-03-15', status: 'partial' }),
  task('Book a trainer', { monthlyGoalId: gym.id, scheduledDate: '2026-03-12', status: 'moved' }),
  task('Book a trainer', {
    monthlyGoalId: gym.id,
    scheduledDate: '2026-03-13',
    carriedFromTaskId: 'x',
    carryCount: 1,
    status: 'done',
  }),
  task('Run 5 km', { monthlyGoalId: gym.id, scheduledDate: '2026-03-10', status: 'done' }),
  task('Yoga class', { monthlyGoalId: gym.id, scheduledDate: '2026-03-05', status: 'skipped' }),
  task('Core workout', { monthlyGoalId: gym.id, scheduledDate: '2026-03-03', status: 'done' }),
];
const side = goal('Side project: budget app', {
  category: 'coding',
  targetType: 'FOCUS_MINUTES',
  targetValue: 600,
  status: 'completed',
});
const feb = goal('Wake up at 6:30', {
  category: 'personal',
  month: '2026-02',
  targetValue: 20,
  createdAt: at('2026-02-01', '09:00'),
});

const views: GoalView[] = [
  {
    goal: dsa,
    tasks: dsaTasks,
    progress: progress({ current: 3, ratio: 0.3, tasksDone: 1, tasksTotal: 2 }),
  },
  {
    goal: read,
    tasks: [],
    progress: progress({ target: null, unit: 'tasks', ratio: null }),
  },
  {
    goal: gym,
    tasks: gymTasks,
    progress: progress({
      current: 5,
      target: 8,
      unit: 'sessions',
      ratio: 5 / 8,
      tasksDone: 5,
      tasksTotal: 7,
    }),
  },
  {
    goal: side,
    tasks: [],
    progress: progress({ current: 640, target: 600, unit: 'minutes', ratio: 1 }),
  },
];
const earlier: GoalView = {
  goal: feb,
  tasks: [],
  progress: progress({ current: 17, target: 20, ratio: 0.85 }),
};
// This month carried out early: its continuation waits in April.
const upcoming: GoalView = {
  goal: goal('Practise DSA', { month: '2026-04', createdAt: at('2026-03-20', '09:00') }),
  tasks: [],
  progress: progress({ current: 0, ratio: 0 }),
};
const many: GoalView[] = [
  'Practise DSA',
  'Gym twice a week',
  'Read more fiction',
  'Learn Spanish',
  'Cook at home',
  'Journal daily',
].map((title, i) => ({
  goal: goal(title, { createdAt: at('2026-03-01', `0${i}:00`) }),
  tasks: [],
  progress: progress({ current: i + 1, ratio: (i + 1) / 10 }),
}));

// The Day Wrap of yesterday: figures, an important done task, unfinished ones.
const report = task('Ship the quarterly report', {
  scheduledDate: YESTERDAY,
  importance: 'high',
  status: 'done',
  monthlyGoalId: dsa.id,
});
const review = task('Review pull request #482', {
  scheduledDate: YESTERDAY,
  importance: 'high',
  status: 'done',
});
const tests = task('Write the upload tests', { scheduledDate: YESTERDAY, estimatedMinutes: 45 });
const email = task('Answer the design email', {
  scheduledDate: YESTERDAY,
  carriedFromTaskId: 'x',
  carryCount: 1,
});
const plan = task('Plan next week', { scheduledDate: YESTERDAY, estimatedMinutes: 30 });
const dayTasks = [report, review, tests, email, plan];

function session(start: string, minutes: number, taskId: string | null): FocusSession {
  const startedAt = at(YESTERDAY, start);
  return {
    id: id(3),
    taskId,
    plannedDurationSeconds: 1500,
    startedAt,
    endedAt: startedAt,
    elapsedSeconds: minutes * 60,
    segmentStartedAt: null,
    status: 'completed',
    pauseReason: null,
    lastSeenAt: startedAt,
    createdAt: startedAt,
    updatedAt: startedAt,
  };
}
const sessions = [
  session('09:10', 48, report.id),
  session('11:00', 25, review.id),
  session('14:30', 32, tests.id),
];
const drift = (hhmm: string, seconds: number | null, category: Interruption['category']) => ({
  id: id(4),
  sessionId: sessions[0]!.id,
  source: 'reported' as const,
  category,
  reportedAt: at(YESTERDAY, hhmm),
  resolution: 'resumed' as const,
  returnedAt: seconds === null ? null : at(YESTERDAY, hhmm),
  timeToReturnSeconds: seconds,
  createdAt: at(YESTERDAY, hhmm),
  updatedAt: at(YESTERDAY, hhmm),
});

function dayData(day: string, full: boolean, tasks = dayTasks): DayData {
  return {
    day,
    nowMs: Date.parse(at(TODAY, '21:30')),
    sessions: full ? sessions : [],
    events: full
      ? sessions.flatMap((s, i) => {
          const event = (
            seq: number,
            type: 'start' | 'break_start' | 'break_end',
            seconds = 0,
          ) => ({
            id: id(5),
            sessionId: s.id,
            seq,
            type,
            at: s.startedAt,
            payload: type === 'break_end' ? { seconds } : {},
            createdAt: s.startedAt,
          });
          return i === 1
            ? [event(1, 'start'), event(2, 'break_start'), event(3, 'break_end', 600)]
            : [event(1, 'start')];
        })
      : [],
    tasks: full ? tasks : [],
    interruptions: full
      ? [drift('09:30', 45, 'phone'), drift('10:05', 90, 'social'), drift('15:00', 20, null)]
      : [],
    goals: full ? [goalDayView(dsa, [report, ...dsaTasks], [sessions[0]!])] : [],
  };
}

function reflection(over: Partial<Reflection>): Reflection {
  return {
    ...emptyReflection(YESTERDAY),
    id: id(6),
    openedAt: at(YESTERDAY, '21:05'),
    createdAt: at(YESTERDAY, '21:05'),
    updatedAt: at(YESTERDAY, '21:12'),
    ...over,
  };
}

const draftAnswers: HonestyAnswer[] = [
  { taskId: report.id, answer: 'yes' },
  { taskId: review.id, answer: 'partly' },
];
const draft = reflection({
  energy: 3,
  note: 'Mornings without chat open were the difference.',
  honestyAnswers: draftAnswers,
  taskActions: [{ taskId: tests.id, action: 'carry' }],
});
const wrappedActions: TaskActionResult[] = [
  { taskId: tests.id, action: 'carry', newTaskId: 'n1', toDay: TODAY, applied: true },
  { taskId: plan.id, action: 'drop', applied: true },
];
const wrapped = reflection({
  status: 'completed',
  energy: 4,
  note: 'A calm, steady day.',
  honestyAnswers: [
    { taskId: report.id, answer: 'yes', previousStatus: 'done', appliedStatus: 'done' },
    { taskId: review.id, answer: 'yes', previousStatus: 'done', appliedStatus: 'done' },
  ],
  taskActions: wrappedActions,
  metricsVersion: 1,
  completedAt: at(YESTERDAY, '21:40'),
  updatedAt: at(YESTERDAY, '21:40'),
});
const wrappedTasks = dayTasks.map((t) =>
  t.id === tests.id
    ? { ...t, status: 'moved' as const, carriedToTaskId: 'n1' }
    : t.id === plan.id
      ? { ...t, status: 'skipped' as const }
      : t,
);

type WrapScene = {
  day: string;
  reflection: Reflection | null;
  full: boolean;
  tasks?: DailyTask[];
  loadFails?: boolean;
  saveFails?: boolean;
};

const WRAP_SCENES: Record<string, WrapScene> = {
  'daywrap-new': { day: YESTERDAY, reflection: null, full: true },
  'daywrap-draft': { day: YESTERDAY, reflection: draft, full: true },
  'daywrap-failed': { day: YESTERDAY, reflection: draft, full: true },
  'daywrap-notsaved': { day: YESTERDAY, reflection: draft, full: true, saveFails: true },
  'daywrap-wrapped': { day: YESTERDAY, reflection: wrapped, full: true, tasks: wrappedTasks },
  'daywrap-conflict': { day: YESTERDAY, reflection: wrapped, full: true, tasks: wrappedTasks },
  'daywrap-quiet': { day: TODAY, reflection: null, full: false },
  'daywrap-error': { day: YESTERDAY, reflection: null, full: false, loadFails: true },
};

const GOAL_SCENES: Record<string, Partial<AppState>> = {
  'goals-empty': { goals: [] },
  'goals-cards': { goals: [...views, earlier] },
  'goals-long': { goals: [...views, earlier] },
  'goals-many': { goals: [...many, earlier], continuations: { [feb.id]: '2026-03' } },
  'goals-earlier': { goals: [...many, earlier], continuations: { [feb.id]: '2026-03' } },
  'goals-next-month': {
    goals: [...views, upcoming, earlier],
    continuations: { [feb.id]: '2026-03', [dsa.id]: '2026-04' },
  },
  'goals-editor': { goals: [...views, earlier] },
  'goals-delete': { goals: [...views, earlier] },
};

function wrapState(scene: WrapScene, name: string): Partial<AppState> {
  const data = (day: string) => ({
    reflection: day === scene.day ? scene.reflection : null,
    tasks: day === scene.day && scene.full ? (scene.tasks ?? dayTasks) : [],
    metrics: buildDayMetrics(dayData(day, day === scene.day && scene.full, scene.tasks)),
  });
  return {
    page: 'reflection',
    reflectionDay: scene.day,
    goals: views,
    loadDayWrap: (day) =>
      scene.loadFails
        ? Promise.reject(
            new HostError('error returned from database: (code: 10) disk I/O error', 'io'),
          )
        : Promise.resolve(data(day)),
    saveDayWrapDraft: (day, patch) =>
      scene.saveFails
        ? Promise.reject(
            new HostError(
              'error returned from database: (code: 13) database or disk is full',
              'disk_full',
            ),
          )
        : Promise.resolve({
            ...(scene.reflection ?? reflection({ localDate: day })),
            ...patch,
          } as Reflection),
    finishDay: () =>
      Promise.reject(
        new DayWrapError(
          'Something changed while you were reflecting — please review and try again',
        ),
      ),
    editDayWrap: () =>
      Promise.resolve({
        conflicts: name === 'daywrap-conflict' ? [review.id] : [],
        settledByWrap: [],
      }),
  };
}

/** Acts on the first element `find` picks once it is on screen. */
export function once<T extends Element>(find: () => T | null | undefined, act: (el: T) => void) {
  const poll = setInterval(() => {
    const el = find();
    if (!el) return;
    clearInterval(poll);
    act(el);
  }, 50);
}

export const button = (text: string) => () =>
  [...document.querySelectorAll('button')].find(
    (b) => b.textContent?.trim() === text || b.getAttribute('aria-label') === text,
  );
export const heading = (text: string) => () =>
  [...document.querySelectorAll('h1, h2, h3')].find((h) => h.textContent === text);

/** Scrolls the page to its end, once what it shows has settled. */
function scrollToEnd(from: Element) {
  const page = from.closest('main')?.firstElementChild;
  setTimeout(() => page?.scrollIntoView({ block: 'end' }), 300);
}

/** Types into a React-controlled field as the keyboard would. */
export function type(input: HTMLInputElement | HTMLTextAreaElement, text: string) {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value')?.set?.call(input, text);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

function act(scene: string) {
  if (scene === 'goals-editor') {
    once(button('New Monthly Goal'), (b) => b.click());
    once(
      () => document.querySelector<HTMLElement>('[role="radio"][aria-checked="false"]'),
      (r) => r.click(),
    );
    once(
      () => document.querySelector<HTMLInputElement>('[role="dialog"] input'),
      (input) => {
        type(input, 'Gym twice a week');
        setTimeout(() => button('Create goal')()?.click(), 100);
      },
    );
    // In a low window the dialog scrolls: its end shows the error and the buttons.
    once(
      () => document.querySelector('[role="dialog"] [role="alert"]'),
      (alert) => alert.closest('[role="dialog"]')?.scrollTo({ top: 10_000 }),
    );
  }
  if (scene === 'goals-delete') {
    once(button('Edit Practise DSA'), (b) => b.click());
    once(button('Delete goal'), (b) => b.click());
  }
  const scrollTo: Record<string, () => Element | null | undefined> = {
    'goals-long': () => document.querySelector('[aria-label="Gym twice a week"]'),
    'goals-earlier': heading('Earlier months'),
    'goals-next-month': heading('Next month'),
    'daywrap-draft': heading('Honesty check'),
    'daywrap-wrapped': heading('What should happen to unfinished tasks?'),
  };
  const target = scrollTo[scene];
  if (target) once(target, (el) => el.scrollIntoView({ block: 'start' }));
  if (scene === 'daywrap-failed') {
    once(button('Finish day'), (b) => {
      b.click();
      scrollToEnd(b);
    });
  }
  if (scene === 'daywrap-notsaved') {
    once(
      () => document.querySelector<HTMLTextAreaElement>('textarea'),
      (area) => {
        type(area, 'Typed while the disk was full');
        scrollToEnd(area);
      },
    );
  }
  if (scene === 'daywrap-conflict') {
    once(button('Save changes'), (b) => {
      b.click();
      scrollToEnd(b);
    });
  }
}

/** The Goals page's read of the other months, answered from the scene's goals. */
function earlierOf(scene: Partial<AppState>): Partial<AppState> {
  return {
    loadEarlierGoals: (month) =>
      Promise.resolve({
        month,
        goals: (scene.goals ?? []).filter((g) => g.goal.month !== month),
        continuations: { ...scene.continuations },
      }),
  };
}

/** Fills the store for `scene` once the preview's data is ready. */
export function applyGoalScene(store: AppStore, scene: string): void {
  const wrap = WRAP_SCENES[scene];
  const goals = GOAL_SCENES[scene];
  if (!wrap && !goals) return;
  const apply = () => {
    store.setState({
      today: TODAY,
      ...(wrap ? wrapState(wrap, scene) : { page: 'goals', ...goals, ...earlierOf(goals!) }),
    });
    act(scene);
  };
  whenReady(store, apply);
}
