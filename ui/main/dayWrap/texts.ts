/*
 * The Day Wrap page's texts that depend on figures: counts with their word, return times, the
 * day's label, the metric cards and the summary lines. Framework-free, so each text is tested
 * as it stands.
 */
import { addDays, dayNoon, formatDuration, formatShortDay } from '../../shared/dates';
import type { DayMetrics } from '../metrics/dayMetrics';
import type { SettledByWrap } from './reflections';

/** "1 drift", "3 drifts": the word takes an s unless the count is one. */
export function countText(n: number, word: string): string {
  return `${n} ${n === 1 ? word : `${word}s`}`;
}

/** "45s" under a minute, else minutes with one decimal: "1.5m"; empty for none. */
export function returnTimeText(seconds: number | null): string {
  if (seconds === null) return '';
  if (seconds < 60) return `${Math.floor(seconds)}s`;
  return `${(seconds / 60).toFixed(1)}m`;
}

/** "Monday, Mar 2, 2026": the day at local noon. */
export function dayLabel(day: string): string {
  return dayNoon(day).toLocaleDateString(undefined, {
    weekday: 'long',
    month: 'short',
    day: 'numeric',
    year: 'numeric',
  });
}

/** The line under a draft whose save failed: why, and that the text is kept. */
export function unsavedDraftText(reason: string): string {
  return `Couldn't save your changes: ${reason.replace(/\.$/, '')}. They're still here and save again with your next change, when you leave, or with Try again.`;
}

/**
 * What an edit of a wrapped day could not apply, or null when it applied everything: a task the
 * wrap itself carried or let go is named with what happened to it and the answer it keeps; the
 * others changed after the wrap and keep the newer change.
 */
export function editOutcomeText(
  outcome: { conflicts: readonly string[]; settledByWrap: readonly SettledByWrap[] },
  titleOf: (taskId: string) => string,
  storedAnswer: (taskId: string) => string | null,
): string | null {
  const settled = new Set(outcome.settledByWrap.map((s) => s.taskId));
  const lines = outcome.settledByWrap.map(({ taskId, action, toDay }) => {
    const happened =
      action === 'carry'
        ? `was carried ${toDay ? `to ${formatShortDay(toDay)}` : 'forward'}`
        : 'was let go';
    const answer = storedAnswer(taskId);
    const keeps = answer ? `its answer stays "${answer}"` : 'its answer stays as it was';
    return `${titleOf(taskId)} ${happened} when you wrapped the day, so ${keeps}.`;
  });
  const others = outcome.conflicts.filter((id) => !settled.has(id)).length;
  if (others > 0) {
    lines.push(
      `${countText(others, 'task')} changed after you wrapped the day, so your newer change was kept.`,
    );
  }
  return lines.length > 0 ? lines.join(' ') : null;
}

/** The earliest day the page reaches. */
export const earliestDay = (today: string) => addDays(today, -14);

export type Tone = 'focus' | 'recovery' | 'neutral';

export interface MetricCard {
  title: string;
  value: string;
  line: string;
}

/** The four cards: focus time, sessions, tasks completed and return rate. */
export function metricCards(m: DayMetrics): MetricCard[] {
  const { focus, tasks, interruptions } = m;
  const scope = tasks.planned - tasks.carried - tasks.dropped;
  return [
    {
      title: 'Focus Time',
      value: formatDuration(focus.seconds),
      line:
        tasks.plannedMinutes > 0
          ? `Planned: ${formatDuration(tasks.plannedMinutes * 60)}`
          : 'Nothing estimated',
    },
    {
      title: 'Focus Sessions',
      value: countText(focus.sessions, 'session'),
      line:
        focus.shortSessions > 0
          ? `+ ${focus.shortSessions} under a minute`
          : focus.sessions > 0
            ? `Avg ${formatDuration(Math.round(focus.seconds / focus.sessions))} each`
            : 'None yet',
    },
    {
      title: 'Tasks Completed',
      value: `${tasks.done} / ${scope} tasks`,
      line:
        scope > 0
          ? `${Math.round((tasks.done / scope) * 100)}% intended scope`
          : 'No tasks planned',
    },
    {
      title: 'Return Rate',
      value:
        interruptions.total > 0
          ? `${countText(interruptions.total, 'drift')} • ${Math.round((interruptions.returnRate ?? 0) * 100)}%`
          : 'No drifts',
      line:
        interruptions.medianReturnSeconds !== null
          ? `Median ${returnTimeText(interruptions.medianReturnSeconds)} to refocus`
          : interruptions.total > 0
            ? 'Not back yet'
            : 'Nothing to return from',
    },
  ];
}

export interface SummaryLine {
  tone: Tone;
  /** The text, with the part shown in bold when there is one. */
  parts: Array<{ text: string; bold?: boolean }>;
}

const line = (tone: Tone, text: string): SummaryLine => ({ tone, parts: [{ text }] });

/** The summary's lines, each only under its condition. `goalTitle` gives a known goal's title. */
export function summaryLines(
  m: DayMetrics,
  goalTitle: (goalId: string) => string | null,
): SummaryLine[] {
  const { focus, tasks, interruptions, breaks, away } = m;
  const lines: SummaryLine[] = [];
  if (
    focus.seconds === 0 &&
    tasks.planned === 0 &&
    interruptions.total === 0 &&
    focus.inProgress === null
  ) {
    lines.push(line('neutral', "A quiet day. Nothing to summarise, and that's fine."));
  }
  if (focus.seconds > 0) {
    lines.push({
      tone: 'focus',
      parts: [
        { text: 'You spent ' },
        { text: formatDuration(focus.seconds), bold: true },
        {
          text: ` focused across ${countText(focus.sessions + focus.shortSessions, 'block')}.`,
        },
      ],
    });
  }
  if (interruptions.total > 0) {
    lines.push(
      line(
        'recovery',
        `You acknowledged ${countText(interruptions.total, 'interruption')} and came back from ${interruptions.returned}.`,
      ),
    );
  }
  if (breaks.count > 0) {
    lines.push(
      line(
        'neutral',
        `${countText(breaks.count, 'break')}, ${formatDuration(breaks.seconds)} in total.`,
      ),
    );
  }
  if (away.count > 0) {
    lines.push(line('neutral', `Stepped away ${countText(away.count, 'time')} during sessions.`));
  }
  if (tasks.carriedIn > 0) {
    lines.push(
      line('neutral', `${countText(tasks.carriedIn, 'task')} came in from an earlier day.`),
    );
  }
  for (const goal of m.goals) {
    const title = goal.countedToday ? goalTitle(goal.goalId) : null;
    if (title === null) continue;
    lines.push(
      line(
        'focus',
        goal.target === null
          ? `Counted toward “${title}”.`
          : `Counted toward “${title}” — ${goal.current} of ${goal.target} ${goal.unit}.`,
      ),
    );
  }
  if (focus.inProgress !== null) {
    lines.push(line('recovery', "A session is still in progress — it'll be counted when it ends."));
  }
  if (focus.legacySessions > 0) {
    lines.push(
      line(
        'neutral',
        `Interruption details aren't available for ${countText(focus.legacySessions, 'earlier session')}.`,
      ),
    );
  }
  return lines;
}

/** Zuki's line under the note. */
export function companionLine(m: DayMetrics): string {
  if (m.interruptions.returned > 0) {
    return `You came back after ${countText(m.interruptions.returned, 'drift')} today. Ready to power down the deck.`;
  }
  if (m.focus.seconds > 0) return 'Steady focus today. Ready to power down the deck.';
  return "A quiet day. That's allowed.";
}
