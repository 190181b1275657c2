// Where a month's carried-out decisions put the goals they continue, and whether Today's
// month-end prompt is clear afterwards, for a review of the running month (done early), of last
// month and of the month before it, on the real data store. A new goal never goes into a month
// that is already over: that month's prompt would come back for a goal its page can't show.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createMonthlyGoal, listMonthlyGoals } from '../goals/repository';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { applyGoalDecisions, loadMonthEndPrompt, saveGoalDecision } from './decisions';
import { monthPeriod } from './periods';
import { clearWork, localMs } from './testing';

let w: WorkDb;
beforeAll(async () => {
  w = await openWorkDb();
});
afterAll(() => w.stop());
beforeEach(() => clearWork(w.db));

/** A Thursday evening in the middle of December. */
const NOW = localMs('2026-12-17', 18);

interface Case {
  name: string;
  reviewed: string;
  /** Where the continued and the modified goal land. */
  lands: string;
}

const CASES: Case[] = [
  { name: 'the running month, early', reviewed: '2026-12', lands: '2027-01' },
  { name: 'last month', reviewed: '2026-11', lands: '2026-12' },
  // November is over: its goals would be listed nowhere it can be decided on.
  { name: 'the month before last', reviewed: '2026-10', lands: '2026-12' },
];

describe('carrying out the decisions of', () => {
  it.each(CASES)('$name ($reviewed): new goals in $lands, the prompt clear', async (c) => {
    // Each goal made on the 2nd of the reviewed month, a minute apart.
    const at = localMs(`${c.reviewed}-02`, 9);
    const made = await Promise.all(
      ['Essay', 'Run', 'Guitar'].map((title, i) =>
        createMonthlyGoal(
          w.db,
          { title, targetType: 'SESSIONS', targetValue: 8, category: 'work' },
          at + i * 60_000,
        ),
      ),
    );
    const period = monthPeriod(c.reviewed);
    const [essay, run, guitar] = made;
    await saveGoalDecision(w.db, period, { goalId: essay!.id, decision: 'continue' }, NOW);
    await saveGoalDecision(
      w.db,
      period,
      { goalId: run!.id, decision: 'modify', title: 'Run twice a week' },
      NOW,
    );
    await saveGoalDecision(w.db, period, { goalId: guitar!.id, decision: 'let_go' }, NOW);

    const outcome = await applyGoalDecisions(w.db, period, NOW);

    const created = (await listMonthlyGoals(w.db))
      .filter((g) => g.month !== c.reviewed)
      .map((g) => [g.title, g.month])
      .sort();
    expect({
      toastMonth: outcome.nextMonth,
      created,
      prompt: await loadMonthEndPrompt(w.db, NOW),
    }).toEqual({
      toastMonth: c.lands,
      created: [
        ['Essay', c.lands],
        ['Run twice a week', c.lands],
      ],
      prompt: null,
    });
  });
});
