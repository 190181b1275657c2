// Review rows on the real data store: a finished period's snapshot is stored once and then shown
// as stored; notes replace the whole object; the live review and patterns from one load agree
// with those computed separately; the pattern window of a running week; a snapshot broken inside
// is unreadable.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { addDays } from '../../shared/dates';
import { createMonthlyGoal } from '../goals/repository';
import { finishSession, pauseSession, startSession } from '../sessions/service';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { saveGoalDecision } from './decisions';
import { computeLiveReview } from './loadPeriod';
import { computePatterns, loadPatternInputs } from './loadPatterns';
import { monthPeriod, weekPeriod } from './periods';
import {
  computeReviewAndPatterns,
  loadPeriodReview,
  normalizeNotes,
  saveReviewNotes,
  UNREADABLE_SNAPSHOT_TEXT,
} from './snapshots';
import { clearWork, localMs } from './testing';

let w: WorkDb;
beforeAll(async () => {
  w = await openWorkDb();
});
afterAll(() => w.stop());
beforeEach(() => clearWork(w.db));

const LAST_WEEK = weekPeriod('2026-03-02');
const NOW = localMs('2026-03-11', 15); // a Wednesday, the week after next

async function session(day: string, seconds: number, hour = 10, taskId: string | null = null) {
  const s = await startSession(w.db, { taskId, plannedMinutes: null }, localMs(day, hour));
  await finishSession(w.db, s.id, localMs(day, hour) + seconds * 1000);
  return s;
}

const weekRow = (key: string) =>
  w.db
    .select<Record<string, unknown>>(
      'SELECT metrics, engine_version, generated_at, notes FROM weekly_reviews WHERE week_start_date = ?',
      [key],
    )
    .then((rows) => rows[0]);

describe('snapshots', () => {
  it('a finished week is stored on its first open and shown as stored after that', async () => {
    await session('2026-03-03', 1500);
    const first = await loadPeriodReview(w.db, LAST_WEEK, NOW);
    expect(first).toMatchObject({
      source: 'snapshot',
      engineVersion: '2',
      outdated: false,
      generatedAt: new Date(NOW).toISOString(),
    });
    expect(first.review.totals.focus.seconds).toBe(1500);
    expect(JSON.parse(String((await weekRow(LAST_WEEK.key))!.metrics))).toEqual(first.review);

    await session('2026-03-04', 900);
    const again = await loadPeriodReview(w.db, LAST_WEEK, NOW + 60_000);
    expect(again).toEqual(first);
  });

  it('two overlapping first opens store one snapshot, which both show', async () => {
    await session('2026-03-03', 1500);
    const [a, b] = await Promise.all([
      loadPeriodReview(w.db, LAST_WEEK, NOW),
      loadPeriodReview(w.db, LAST_WEEK, NOW + 5_000),
    ]);
    expect(a).toEqual(b);
    expect(a.source).toBe('snapshot');
  });

  it('keeps the notes and decisions written before it', async () => {
    const march = monthPeriod('2026-03');
    const goal = await createMonthlyGoal(
      w.db,
      { title: 'Ship', targetType: 'NONE' },
      localMs('2026-03-02'),
    );
    await saveReviewNotes(w.db, march, { worked: 'Mornings' }, localMs('2026-03-20'));
    await saveGoalDecision(
      w.db,
      march,
      { goalId: goal.id, decision: 'continue' },
      localMs('2026-03-20'),
    );
    const loaded = await loadPeriodReview(w.db, march, localMs('2026-04-02'));
    expect(loaded).toMatchObject({ source: 'snapshot', notes: { worked: 'Mornings' } });
    const [row] = await w.db.select<{ goal_decisions: string }>(
      "SELECT goal_decisions FROM monthly_reviews WHERE month = '2026-03'",
    );
    expect(JSON.parse(row!.goal_decisions)).toEqual([{ goalId: goal.id, decision: 'continue' }]);
  });

  it('a finished week whose session is still paused stays live until it ends', async () => {
    const s = await startSession(
      w.db,
      { taskId: null, plannedMinutes: null },
      localMs('2026-03-08', 22),
    );
    await pauseSession(w.db, s.id, localMs('2026-03-08', 22, 30));
    const live = await loadPeriodReview(w.db, LAST_WEEK, NOW);
    expect(live).toMatchObject({ source: 'live', generatedAt: null });
    expect(live.review.totals.focus.inProgress).toMatchObject({
      sessionId: s.id,
      status: 'paused',
    });
    expect(await weekRow(LAST_WEEK.key)).toBeUndefined();

    await finishSession(w.db, s.id, NOW);
    expect((await loadPeriodReview(w.db, LAST_WEEK, NOW)).source).toBe('snapshot');
  });

  it('the current and a future week stay live and store nothing', async () => {
    for (const week of [weekPeriod('2026-03-09'), weekPeriod('2026-03-16')]) {
      expect((await loadPeriodReview(w.db, week, NOW)).source).toBe('live');
      expect(await weekRow(week.key)).toBeUndefined();
    }
  });

  it('a stored summary that is not a review of the period is an error, not a crash', async () => {
    await w.db.execute(
      "INSERT INTO weekly_reviews (id, week_start_date, metrics, patterns, engine_version, generated_at, created_at, updated_at) VALUES ('w', ?, '{\"days\":7}', '[]', '2', 'x', 'x', 'x')",
      [LAST_WEEK.key],
    );
    await expect(loadPeriodReview(w.db, LAST_WEEK, NOW)).rejects.toThrow(
      "This review's saved summary can't be read",
    );
  });
});

// A stored week broken inside in one place each, with its outer shape intact: the load turns it
// away as unreadable instead of handing the page a review it cannot draw.
describe('a stored snapshot broken inside', () => {
  /** Sets (or with `undefined` removes) the value at `path` of the stored column. */
  type Change = ['metrics' | 'patterns', Array<string | number>, unknown];
  const change = (stored: Record<string, unknown>, [column, path, value]: Change) => {
    let at = stored[column] as Record<string | number, unknown>;
    for (const step of path.slice(0, -1)) at = at[step] as Record<string | number, unknown>;
    const last = path[path.length - 1]!;
    if (value === undefined) delete at[last];
    else at[last] = value;
  };
  it.each<[string, Change]>([
    ['without inner totals', ['metrics', ['totals'], {}]],
    ['without the focus figures', ['metrics', ['totals', 'focus'], undefined]],
    ["with a day's tasks missing", ['metrics', ['days', 0, 'tasks'], undefined]],
    ['with a text for a number', ['metrics', ['totals', 'focus', 'seconds'], '1500']],
    ['with weeks that are not a list', ['metrics', ['weeks'], {}]],
    ["without the pattern window's days", ['patterns', ['window'], {}]],
    ['without the rule evaluations', ['patterns', ['evaluations'], undefined]],
    [
      "with a pattern's data that is not figures",
      ['patterns', ['patterns'], [{ ruleId: 'P', strength: 1, data: { a: {} } }]],
    ],
  ])('%s is unreadable', async (_name, breakIt) => {
    await session('2026-03-03', 1500);
    await loadPeriodReview(w.db, LAST_WEEK, NOW);
    const [row] = await w.db.select<{ metrics: string; patterns: string }>(
      'SELECT metrics, patterns FROM weekly_reviews WHERE week_start_date = ?',
      [LAST_WEEK.key],
    );
    const stored: Record<string, unknown> = {
      metrics: JSON.parse(row!.metrics) as unknown,
      patterns: JSON.parse(row!.patterns) as unknown,
    };
    change(stored, breakIt);
    await w.db.execute(
      'UPDATE weekly_reviews SET metrics = ?, patterns = ? WHERE week_start_date = ?',
      [JSON.stringify(stored.metrics), JSON.stringify(stored.patterns), LAST_WEEK.key],
    );
    await expect(loadPeriodReview(w.db, LAST_WEEK, NOW)).rejects.toThrow(UNREADABLE_SNAPSHOT_TEXT);
  });
});

describe('notes', () => {
  const CURRENT = weekPeriod('2026-03-09');

  it('replace the whole object: a section left out is removed; the snapshot stays', async () => {
    await saveReviewNotes(w.db, LAST_WEEK, { wentWell: 'a', intentions: 'b' }, NOW);
    await loadPeriodReview(w.db, LAST_WEEK, NOW);
    const saved = await saveReviewNotes(
      w.db,
      LAST_WEEK,
      { wentWell: '  kept  ', intentions: ' ' },
      NOW,
    );
    expect(saved).toEqual({ wentWell: 'kept' });
    const row = await weekRow(LAST_WEEK.key);
    expect(JSON.parse(String(row!.notes))).toEqual({ wentWell: 'kept' });
    expect(row!.engine_version).toBe('2');
    expect((await loadPeriodReview(w.db, LAST_WEEK, NOW)).notes).toEqual({ wentWell: 'kept' });
  });

  it('all sections empty store "{}"', async () => {
    await saveReviewNotes(w.db, CURRENT, { wentWell: '', inTheWay: null }, NOW);
    expect((await weekRow(CURRENT.key))!.notes).toBe('{}');
  });

  it.each([
    ['2000 characters after trimming are kept', { wentWell: ` ${'x'.repeat(2000)} ` }, null],
    [
      '2001 characters are refused',
      { wentWell: 'x'.repeat(2001) },
      'Keep each section under 2000 characters',
    ],
    [
      'a section of the month is unknown for a week',
      { worked: 'x' },
      'Unknown review section: worked',
    ],
  ])('%s', async (_name, notes, refusal) => {
    const save = saveReviewNotes(w.db, CURRENT, notes, NOW);
    if (refusal) {
      await expect(save).rejects.toThrow(refusal);
      expect(await weekRow(CURRENT.key)).toBeUndefined();
    } else {
      await expect(save).resolves.toEqual({ wentWell: 'x'.repeat(2000) });
    }
  });

  it('a period that has not started is refused', async () => {
    await expect(saveReviewNotes(w.db, weekPeriod('2026-03-16'), {}, NOW)).rejects.toThrow(
      "This period hasn't started yet",
    );
    expect(normalizeNotes('month', { change: ' less ', worked: '' })).toEqual({ change: 'less' });
  });
});

describe('live review and patterns', () => {
  async function seedMonths() {
    const goal = await createMonthlyGoal(
      w.db,
      { title: 'Thesis', targetType: 'SESSIONS', targetValue: 20 },
      localMs('2026-02-02'),
    );
    await seedTask(w.db, {
      id: 'g',
      scheduledDate: '2026-02-02',
      monthlyGoalId: goal.id,
      status: 'done',
    });
    for (let day = '2026-01-20'; day <= '2026-03-10'; day = addDays(day, 2)) {
      await session(
        day,
        1200 + (day.charCodeAt(9) % 5) * 600,
        8 + (day.charCodeAt(9) % 3) * 5,
        'g',
      );
      await seedTask(w.db, {
        id: `t${day}`,
        scheduledDate: day,
        status: day.endsWith('4') ? 'done' : 'todo',
      });
    }
    return goal;
  }

  it.each([
    ['a past month', monthPeriod('2026-02')],
    ['the running month', monthPeriod('2026-03')],
    ['a past week', LAST_WEEK],
    ['the running week', weekPeriod('2026-03-09')],
  ])('from one load agree with the separate loads: %s', async (_name, period) => {
    await seedMonths();
    const [review, patterns] = await Promise.all([
      computeLiveReview(w.db, period, NOW),
      computePatterns(w.db, period, NOW),
    ]);
    expect(await computeReviewAndPatterns(w.db, period, NOW)).toEqual({ review, patterns });
    expect(patterns.window.days).toBe(28);
  });

  it('a week reviewed on its Monday looks at the 28 days to Sunday, the last complete week', async () => {
    const goal = await seedMonths();
    const monday = '2026-03-09';
    const inputs = await loadPatternInputs(w.db, weekPeriod(monday), localMs(monday, 9));
    expect(inputs!.days.map((d) => d.day)).toEqual(
      Array.from({ length: 28 }, (_, i) => addDays('2026-02-09', i)),
    );
    expect(inputs!.days.every((d) => d.state === 'finished')).toBe(true);
    // The last complete week (2–8 March) holds no February day: the goal has no days in it.
    expect(inputs!.goals.map((g) => g.goalId)).not.toContain(goal.id);
    expect(await loadPatternInputs(w.db, weekPeriod('2026-03-16'), localMs(monday, 9))).toBeNull();
  });
});
