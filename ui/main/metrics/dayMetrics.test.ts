// The day metrics builder on records built in memory: the figures' edge cases, the snapshot's
// exact text, the median, and the overlay of a wrap's task changes.
import { describe, expect, it } from 'vitest';
import type { FocusSession } from '../../shared/session/records';
import type { MonthlyGoal } from '../goals/records';
import type { DailyTask } from '../tasks/records';
import {
  makeEvent,
  makeGoalView,
  makeInterruption,
  makeSession,
  makeTask,
} from '../testing/builders';
import { buildDayMetrics, goalDayView, medianSeconds, overlayTaskChanges } from './dayMetrics';
import type { DayData, DayMetrics } from './dayMetrics';

const NOW = Date.parse('2026-03-02T18:00:00.000Z');
const at = (hhmm: string) => `2026-03-02T${hhmm}:00.000Z`;

function dayData(overrides: Partial<DayData> = {}): DayData {
  return {
    day: '2026-03-02',
    nowMs: NOW,
    sessions: [],
    events: [],
    tasks: [],
    interruptions: [],
    goals: [],
    ...overrides,
  };
}

const goalDay = (goal: MonthlyGoal, tasks: DailyTask[] = [], sessions: FocusSession[] = []) =>
  goalDayView(goal, tasks, sessions);

const completed = (id: string, taskId: string | null, seconds: number, start: string) =>
  makeSession({
    id,
    taskId,
    status: 'completed',
    elapsedSeconds: seconds,
    startedAt: at(start),
    segmentStartedAt: null,
  });

describe('buildDayMetrics', () => {
  it('gives zeros for a day with nothing, and an uncounted entry per active goal', () => {
    const goal = makeGoalView({ id: 'g1', targetType: 'SESSIONS', targetValue: 8 }).goal;
    const metrics = buildDayMetrics(dayData({ goals: [goalDay(goal)] }));
    expect(metrics).toEqual<DayMetrics>({
      version: 1,
      day: '2026-03-02',
      focus: {
        seconds: 0,
        sessions: 0,
        shortSessions: 0,
        cancelledSessions: 0,
        legacySessions: 0,
        inProgress: null,
      },
      tasks: {
        planned: 0,
        done: 0,
        partial: 0,
        carried: 0,
        dropped: 0,
        open: 0,
        important: 0,
        importantDone: 0,
        carriedIn: 0,
        plannedMinutes: 0,
      },
      interruptions: {
        total: 0,
        returned: 0,
        returnedWithinWindow: 0,
        returnRate: null,
        medianReturnSeconds: null,
        byCategory: {},
      },
      breaks: { count: 0, seconds: 0 },
      away: { count: 0, seconds: 0, focusCreditedSeconds: 0, resolutions: {}, pending: 0 },
      perTask: [],
      goals: [
        {
          goalId: 'g1',
          countedToday: false,
          focusSecondsToday: 0,
          tasksDoneToday: 0,
          current: 0,
          target: 8,
          unit: 'sessions',
        },
      ],
    });
  });

  const returnedAfter = (seconds: number) =>
    makeInterruption({
      returnedAt: at('10:00'),
      timeToReturnSeconds: seconds,
      resolution: 'resumed',
    });
  const gap = (sessionId: string, seq: number, seconds: number) =>
    makeEvent(sessionId, 'sleep_gap', { seconds }, { seq });
  const resolved = (sessionId: string, seq: number, resolution: string) =>
    makeEvent(sessionId, 'sleep_gap_resolved', { resolution, credited_seconds: 0 }, { seq });

  it.each<[string, Partial<DayData>, Record<string, unknown>]>([
    [
      'completed sessions of 59 s and 60 s: one counted, one short, both in perTask',
      {
        sessions: [completed('a', 't', 59, '09:00'), completed('b', 't', 60, '10:00')],
        events: [makeEvent('a', 'start'), makeEvent('b', 'start')],
      },
      {
        focus: expect.objectContaining({ seconds: 119, sessions: 1, shortSessions: 1 }),
        perTask: [{ taskId: 't', focusSeconds: 119, sessions: 2 }],
      },
    ],
    [
      'a running session: 300 closed seconds and 90.7 s in its segment give 390',
      {
        sessions: [
          makeSession({
            id: 'r',
            elapsedSeconds: 300,
            segmentStartedAt: new Date(NOW - 90_700).toISOString(),
          }),
        ],
        events: [makeEvent('r', 'start')],
      },
      {
        focus: expect.objectContaining({
          seconds: 0,
          inProgress: { sessionId: 'r', status: 'running', elapsedSeconds: 390 },
        }),
      },
    ],
    [
      'returns after 1800 s and 1801 s: both returned, one within the window; one never',
      {
        interruptions: [
          returnedAfter(1800),
          returnedAfter(1801),
          makeInterruption({ category: 'phone' }),
        ],
      },
      {
        interruptions: {
          total: 3,
          returned: 2,
          returnedWithinWindow: 1,
          returnRate: 1 / 3,
          medianReturnSeconds: 1801,
          byCategory: { none: 2, phone: 1 },
        },
      },
    ],
    [
      'a moved task with 30 minutes counts as planned and carried, not in the minutes',
      {
        tasks: [
          makeTask({ status: 'moved', estimatedMinutes: 30 }),
          makeTask({ estimatedMinutes: 15 }),
        ],
      },
      {
        tasks: expect.objectContaining({
          planned: 2,
          carried: 1,
          open: 1,
          plannedMinutes: 15,
        }) as unknown,
      },
    ],
    [
      'sessions without any event are legacy, whatever their status',
      {
        sessions: [
          completed('a', null, 600, '09:00'),
          makeSession({ id: 'b', status: 'cancelled', segmentStartedAt: null }),
          makeSession({ id: 'c' }),
        ],
        events: [makeEvent('c', 'start')],
      },
      { focus: expect.objectContaining({ legacySessions: 2, cancelledSessions: 1 }) },
    ],
    [
      'two gaps and one resolution leave one pending',
      { events: [gap('s', 1, 60), gap('s', 2, 40), resolved('s', 3, 'focus')] },
      {
        away: {
          count: 2,
          seconds: 100,
          focusCreditedSeconds: 0,
          resolutions: { focus: 1 },
          pending: 1,
        },
      },
    ],
    [
      'more resolutions than gaps leave none pending',
      { events: [gap('s', 1, 60), resolved('s', 2, 'end'), resolved('s', 3, 'end')] },
      { away: expect.objectContaining({ pending: 0, resolutions: { end: 2 } }) },
    ],
  ])('%s', (_name, overrides, expected) => {
    expect(buildDayMetrics(dayData(overrides))).toMatchObject(expected);
  });

  it('stores a full day as exactly this text: key order, first-appearance keys, perTask ties', () => {
    const g1 = makeGoalView({ id: 'g1', targetType: 'DAYS_ACTIVE', targetValue: 10 }).goal;
    const g2 = makeGoalView({ id: 'g2', targetType: 'NONE', targetValue: null }).goal;
    const tasks = [
      makeTask({ id: 'write', importance: 'high', status: 'done', monthlyGoalId: 'g1' }),
      makeTask({ id: 'brief', status: 'partial', estimatedMinutes: 20, carriedFromTaskId: 'x' }),
      makeTask({ id: 'call', monthlyGoalId: 'g1' }),
      makeTask({ id: 'tidy', status: 'moved', estimatedMinutes: 45 }),
      makeTask({ id: 'file', importance: 'low', status: 'skipped', estimatedMinutes: 10 }),
    ];
    tasks[0]!.estimatedMinutes = 30;
    const data = dayData({
      // Start order; "write" is worked on first, so it leads its tie with "brief".
      sessions: [
        completed('s1', 'write', 1500, '09:00'),
        completed('s2', 'brief', 1500, '10:00'),
        completed('s3', null, 45, '11:00'),
        makeSession({ id: 's4', taskId: 'write', status: 'cancelled', elapsedSeconds: 100 }),
        completed('s6', null, 20, '13:00'),
        makeSession({
          id: 's5',
          taskId: 'call',
          status: 'paused',
          pauseReason: 'manual',
          elapsedSeconds: 600,
          segmentStartedAt: null,
        }),
      ],
      events: [
        makeEvent('s1', 'start', {}, { seq: 1 }),
        makeEvent('s1', 'break_start', {}, { seq: 2 }),
        makeEvent('s1', 'break_end', { seconds: 300 }, { seq: 3 }),
        makeEvent('s2', 'start', {}, { seq: 1 }),
        makeEvent('s2', 'sleep_gap', { seconds: 600 }, { seq: 2 }),
        makeEvent('s2', 'sleep_gap_resolved', { resolution: 'focus', credited_seconds: 600 }),
        makeEvent('s2', 'sleep_gap', { seconds: 120 }, { seq: 4 }),
        makeEvent('s2', 'sleep_gap_resolved', { resolution: 'break', credited_seconds: 0 }),
        makeEvent('s2', 'sleep_gap', { seconds: 60 }, { seq: 6 }),
        makeEvent('s3', 'start'),
        makeEvent('s5', 'start'),
        makeEvent('s6', 'start'),
      ],
      tasks,
      interruptions: [
        makeInterruption({ category: 'social', returnedAt: at('09:10'), timeToReturnSeconds: 120 }),
        makeInterruption({ returnedAt: at('10:40'), timeToReturnSeconds: 2000 }),
        makeInterruption({ category: 'social' }),
        makeInterruption({ category: 'phone', returnedAt: at('12:01'), timeToReturnSeconds: 30 }),
      ],
      goals: [
        { ...goalDay(g1, [tasks[0]!, tasks[2]!]), progress: makeGoalView().progress },
        goalDay(g2),
      ],
    });
    expect(JSON.stringify(buildDayMetrics(data))).toBe(
      '{"version":1,"day":"2026-03-02",' +
        '"focus":{"seconds":3065,"sessions":2,"shortSessions":2,"cancelledSessions":1,"legacySessions":1,' +
        '"inProgress":{"sessionId":"s5","status":"paused","elapsedSeconds":600}},' +
        '"tasks":{"planned":5,"done":1,"partial":1,"carried":1,"dropped":1,"open":1,"important":1,' +
        '"importantDone":1,"carriedIn":1,"plannedMinutes":50},' +
        '"interruptions":{"total":4,"returned":3,"returnedWithinWindow":2,"returnRate":0.5,' +
        '"medianReturnSeconds":120,"byCategory":{"social":2,"none":1,"phone":1}},' +
        '"breaks":{"count":1,"seconds":300},' +
        '"away":{"count":3,"seconds":780,"focusCreditedSeconds":600,"resolutions":{"focus":1,"break":1},"pending":1},' +
        '"perTask":[{"taskId":"write","focusSeconds":1500,"sessions":1},' +
        '{"taskId":"brief","focusSeconds":1500,"sessions":1},{"taskId":null,"focusSeconds":65,"sessions":2}],' +
        '"goals":[{"goalId":"g1","countedToday":true,"focusSecondsToday":1500,"tasksDoneToday":1,' +
        '"current":3,"target":10,"unit":"days"},' +
        '{"goalId":"g2","countedToday":false,"focusSecondsToday":0,"tasksDoneToday":0,' +
        '"current":0,"target":null,"unit":"tasks"}]}',
    );
  });
});

describe('medianSeconds', () => {
  it.each<[number[], number | null]>([
    [[40, 10, 30, 20], 25],
    [[10, 20, 21], 20],
    [[3, 4], 4],
    [[10, 20], 15],
    [[100, 9], 55],
    [[], null],
  ])('%j gives %s', (values, median) => {
    expect(medianSeconds(values)).toBe(median);
  });
});

describe('overlayTaskChanges', () => {
  const goal = (type: MonthlyGoal['targetType']) =>
    makeGoalView({ id: 'g', targetType: type, targetValue: type === 'NONE' ? null : 5 }).goal;

  it('returns the input itself when nothing changes', () => {
    const data = dayData({ tasks: [makeTask()] });
    expect(overlayTaskChanges(data, { statusById: new Map() })).toBe(data);
  });

  it('a done task of a NONE goal overlaid as partial lowers its current by one', () => {
    const done = makeTask({ id: 'd', status: 'done', monthlyGoalId: 'g' });
    const other = makeTask({ status: 'done', monthlyGoalId: 'g' });
    const data = dayData({ tasks: [done], goals: [goalDay(goal('NONE'), [done, other])] });
    const after = overlayTaskChanges(data, { statusById: new Map([['d', 'partial']]) });
    expect(data.goals[0]!.progress).toMatchObject({ current: 2, target: 2 });
    expect(after.goals[0]!.progress).toMatchObject({ current: 1, target: 2 });
    expect(buildDayMetrics(after).tasks).toMatchObject({ done: 0, partial: 1 });
    expect(data.tasks[0]!.status, 'the input is left alone').toBe('done');
  });

  it.each<[string, 'todo' | 'partial', Map<string, 'moved'>, number]>([
    ['a partial task stays partial and its copy adds one planned task', 'partial', new Map(), 2],
    [
      'a todo task becomes moved and its copy takes its place',
      'todo',
      new Map([['t', 'moved']]),
      1,
    ],
  ])('carrying within the month: %s', (_name, status, statusById, tasksTotal) => {
    const task = makeTask({ id: 't', status, monthlyGoalId: 'g' });
    const copy = makeTask({ id: 'copy', scheduledDate: '2026-03-03', monthlyGoalId: 'g' });
    const data = dayData({ tasks: [task], goals: [goalDay(goal('SESSIONS'), [task])] });
    const after = overlayTaskChanges(data, { statusById, added: [copy] });
    expect(after.goals[0]!.progress.tasksTotal).toBe(tasksTotal);
    expect([...after.goals[0]!.taskIds]).toEqual(['t', 'copy']);
    expect(
      after.tasks.map((t) => t.id),
      'the copy lands on another day',
    ).toEqual(['t']);
    expect(buildDayMetrics(after).tasks.carried).toBe(statusById.size);
  });
});
