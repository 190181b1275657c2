// The refresh's one select and the Goals page's read on the real data store, in every test zone:
// which goals come along and in what shape, sessions on either side of 04:00, the month-end
// prompt of last month's goals, the mission's goal of any month, the active session's context,
// and every field against the read that would fetch it alone (the parts' parameters line up).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { ensureReflectionDraft, getReflection } from '../dayWrap/reflections';
import type { GoalInput } from '../goals/records';
import { createMonthlyGoal, updateMonthlyGoal } from '../goals/repository';
import { applyGoalDecisions, loadMonthEndPrompt, saveGoalDecision } from '../reviews/decisions';
import { monthPeriod } from '../reviews/periods';
import { clearWork, localIso, localMs } from '../reviews/testing';
import { recordSleepGap } from '../sessions/awayService';
import { getActiveSession, loadSessionContext } from '../sessions/queries';
import {
  finishSession,
  recordDistraction,
  resumeSession,
  startBreakFromDistraction,
  startSession,
} from '../sessions/service';
import { loadLeftovers } from '../tasks/leftovers';
import { isPlannedTask } from '../tasks/records';
import { getMission, getTask, listTasksForDay, upsertMission } from '../tasks/repository';
import { loadTodayStats } from '../tasks/stats';
import { makeTodayData } from '../testing/builders';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { loadEarlierGoals } from './goalSlice';
import { loadTodayData } from './loaders';
import type { TodayData } from './loaders';

const zone = process.env.TZ ?? '';
/** Today: early in April, so the Day Wrap's 14 days reach back into March. */
const DAY = '2026-04-06';

let w: WorkDb;
beforeAll(async () => {
  w = await openWorkDb();
});
afterAll(() => w.stop());
beforeEach(async () => {
  await w.db.execute('DELETE FROM reflections');
  await clearWork(w.db);
});

/** A goal of the month of `day`, made at 09:00 plus `minute` that day. */
let minute = 0;
const goal = (title: string, day: string, input: Partial<GoalInput> = {}) =>
  createMonthlyGoal(
    w.db,
    { title, targetType: 'SESSIONS', targetValue: 4, ...input },
    localMs(day, 9, minute++),
  );

/** Continues a goal of `month` into the next month: decided and carried out at `now`. */
async function continueGoal(goalId: string, month: string, now: number) {
  await saveGoalDecision(w.db, monthPeriod(month), { goalId, decision: 'continue' }, now);
  await applyGoalDecisions(w.db, monthPeriod(month), now);
}

async function completedSession(day: string, hour: number, mi: number, seconds: number) {
  const start = localMs(day, hour, mi);
  const s = await startSession(w.db, { taskId: null, plannedMinutes: null }, start);
  await finishSession(w.db, s.id, start + seconds * 1000);
}

const titles = (d: TodayData) => d.goals.map((v) => v.goal.title);
const titleOf = (d: TodayData, id: string) => d.goals.find((v) => v.goal.id === id)?.goal.title;

describe(`loadTodayData in ${zone}`, () => {
  it.each<{ name: string; seed: () => Promise<unknown>; read: (d: TodayData) => unknown }>([
    {
      name: 'a goal without tasks is a view with no tasks and nothing done',
      seed: () => goal('Read', '2026-04-02'),
      read: (d) =>
        expect(d.goals.map((v) => [v.goal.title, v.tasks, v.progress])).toEqual([
          [
            'Read',
            [],
            { current: 0, target: 4, unit: 'sessions', ratio: 0, tasksDone: 0, tasksTotal: 0 },
          ],
        ]),
    },
    {
      name: "this and last month's goals and those of the last 14 days' tasks, newest month first",
      seed: async () => {
        await goal('Now', '2026-04-01');
        const abandoned = await goal('Let go', '2026-03-03');
        await updateMonthlyGoal(w.db, abandoned.id, { ...abandoned, status: 'abandoned' });
        await goal('Last', '2026-03-04');
        const linked = await goal('Linked', '2026-01-05');
        const old = await goal('Too old', '2026-01-06');
        await goal('Unlinked', '2026-02-02');
        await seedTask(w.db, { id: 'in', scheduledDate: '2026-03-23', monthlyGoalId: linked.id });
        await seedTask(w.db, { id: 'out', scheduledDate: '2026-03-22', monthlyGoalId: old.id });
      },
      read: (d) => {
        expect(titles(d)).toEqual(['Now', 'Last', 'Let go', 'Linked']);
        expect(d.goals.find((v) => v.goal.title === 'Linked')!.tasks.map((t) => t.id)).toEqual([
          'in',
        ]);
      },
    },
    {
      name: 'sessions count for the day they start in, from 04:00 to 04:00',
      seed: async () => {
        await completedSession(DAY, 3, 50, 600);
        await completedSession(DAY, 4, 0, 1500);
        await completedSession(DAY, 23, 50, 1200);
        await completedSession('2026-04-07', 4, 0, 300);
      },
      read: (d) => expect(d.todayStats).toMatchObject({ focusSeconds: 2700, sessionsCompleted: 2 }),
    },
    {
      name: "last month's active goals are asked about until their decision is carried out",
      seed: async () => {
        await goal('Essay', '2026-03-02');
        const run = await goal('Run', '2026-03-03');
        const done = await goal('Done', '2026-03-04');
        await updateMonthlyGoal(w.db, done.id, { ...done, status: 'completed' });
        await continueGoal(run.id, '2026-03', localMs('2026-04-02', 10));
      },
      read: (d) => {
        expect(d.monthEnd?.month).toBe('2026-03');
        expect(d.monthEnd?.goalIds.map((id) => titleOf(d, id))).toEqual(['Essay']);
        expect(
          Object.entries(d.continuations).map(([id, month]) => [titleOf(d, id), month]),
        ).toEqual([['Run', '2026-04']]);
        expect(d.goals.map((v) => [v.goal.title, v.goal.month])).toEqual([
          ['Run', '2026-04'],
          ['Essay', '2026-03'],
          ['Run', '2026-03'],
          ['Done', '2026-03'],
        ]);
      },
    },
    {
      name: "the mission brings its task and that task's goal of any month",
      seed: async () => {
        const winter = await goal('Winter', '2026-01-05');
        await seedTask(w.db, { id: 'm', scheduledDate: '2026-02-02', monthlyGoalId: winter.id });
        await upsertMission(w.db, 'm', localMs(DAY, 8));
      },
      read: (d) => {
        expect([d.mission?.task.id, d.mission?.goal?.title]).toEqual(['m', 'Winter']);
        expect(d.goals).toEqual([]);
      },
    },
    {
      name: 'a break after a distraction: the open interruption, the break and the returns',
      seed: async () => {
        await seedTask(w.db, { id: 'focus', scheduledDate: DAY });
        const s = await startSession(
          w.db,
          { taskId: 'focus', plannedMinutes: 25 },
          localMs(DAY, 9),
        );
        await recordDistraction(w.db, s.id, localMs(DAY, 9, 10));
        await resumeSession(w.db, s.id, localMs(DAY, 9, 11));
        await recordDistraction(w.db, s.id, localMs(DAY, 9, 12));
        await startBreakFromDistraction(w.db, s.id, localMs(DAY, 9, 13));
      },
      read: (d) => {
        expect([d.activeSession?.status, d.activeSession?.pauseReason]).toEqual([
          'paused',
          'break',
        ]);
        expect(d.activeSessionTask?.id).toBe('focus');
        expect(d.sessionContext).toMatchObject({
          openInterruption: { reportedAt: localIso(DAY, 9, 12), resolution: 'break' },
          pendingGap: null,
          returns: 1,
          lastReturnAt: localIso(DAY, 9, 11),
          breakStartedAt: localIso(DAY, 9, 13),
        });
      },
    },
    {
      name: 'time away awaiting a decision, on a session without a task',
      seed: async () => {
        const s = await startSession(w.db, { taskId: null, plannedMinutes: null }, localMs(DAY, 9));
        const gap = {
          source: 'sleep' as const,
          fromMs: localMs(DAY, 9, 30),
          toMs: localMs(DAY, 10),
        };
        await recordSleepGap(w.db, s.id, gap, localMs(DAY, 10));
      },
      read: (d) => {
        expect(d.activeSessionTask).toBeNull();
        expect(d.sessionContext).toEqual({
          openInterruption: null,
          pendingGap: {
            source: 'sleep',
            from: localIso(DAY, 9, 30),
            to: localIso(DAY, 10),
            seconds: 1800,
          },
          returns: 0,
          lastReturnAt: null,
          breakStartedAt: null,
        });
      },
    },
    {
      name: 'nothing stored: every field empty',
      seed: () => Promise.resolve(),
      read: (d) => expect(d).toEqual(makeTodayData()),
    },
  ])('$name', async ({ seed, read }) => {
    await seed();
    read(await loadTodayData(w.db, DAY));
  });

  it('answers each field as the read that fetches it alone would', async () => {
    const march = await goal('March', '2026-03-02');
    await goal('April', '2026-04-01');
    await seedTask(w.db, { id: 'a', scheduledDate: DAY, monthlyGoalId: march.id, status: 'done' });
    await seedTask(w.db, { id: 'b', scheduledDate: DAY, estimatedMinutes: 30 });
    await seedTask(w.db, { id: 'c', scheduledDate: DAY, status: 'skipped' });
    await seedTask(w.db, { id: 'left', scheduledDate: '2026-04-03', status: 'partial' });
    await upsertMission(w.db, 'b', localMs(DAY, 8));
    await completedSession(DAY, 5, 0, 900);
    const s = await startSession(w.db, { taskId: 'b', plannedMinutes: 25 }, localMs(DAY, 9));
    await recordDistraction(w.db, s.id, localMs(DAY, 9, 5));
    await ensureReflectionDraft(w.db, DAY, localMs(DAY, 9));

    const data = await loadTodayData(w.db, DAY);
    const session = await getActiveSession(w.db);
    expect(data).toMatchObject({
      todayTasks: (await listTasksForDay(w.db, DAY)).filter(isPlannedTask),
      mission: { task: await getTask(w.db, (await getMission(w.db))!.taskId), goal: null },
      activeSession: session,
      activeSessionTask: await getTask(w.db, 'b'),
      sessionContext: await loadSessionContext(w.db, session!),
      todayStats: await loadTodayStats(w.db, DAY),
      todayReflection: await getReflection(w.db, DAY),
      leftovers: await loadLeftovers(w.db, DAY),
      monthEnd: await loadMonthEndPrompt(w.db, localMs(DAY, 12)),
    });
    expect(data.leftovers?.tasks.map((t) => t.id)).toEqual(['left']);
    expect(data.sessionContext?.openInterruption).not.toBeNull();
    expect(data.todayStats).toMatchObject({ tasksDone: 1, tasksPlanned: 2, plannedMinutes: 30 });
  });
});

describe(`loadEarlierGoals in ${zone}`, () => {
  it('reads every other month with the continuations of all months', async () => {
    await goal('Now', '2026-04-01');
    await goal('Last', '2026-03-02');
    const old = await goal('Old', '2025-11-03');
    await seedTask(w.db, { id: 'old-task', scheduledDate: '2025-11-04', monthlyGoalId: old.id });
    await continueGoal(old.id, '2025-11', localMs('2025-12-01', 10));

    const earlier = await loadEarlierGoals(w.db, '2026-04');
    expect(earlier.goals.map((v) => [v.goal.title, v.goal.month])).toEqual([
      ['Last', '2026-03'],
      ['Old', '2025-12'],
      ['Old', '2025-11'],
    ]);
    expect(earlier.goals[2]!.tasks.map((t) => t.id)).toEqual(['old-task']);
    expect(earlier.continuations).toEqual({ [old.id]: '2025-12' });
  });
});
