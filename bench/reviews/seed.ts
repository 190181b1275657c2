/*
 * Five years of a user's data at realistic daily rates, as one SQL script for the harness: three
 * goals a month, three to seven tasks a day (some carried on to the next day), two to six
 * completed sessions a day with their event rows, up to three interruptions a day. The numbers
 * come from a fixed-seed generator, so every run measures the same file.
 */
import { addDays, dayKey, monthOfDay } from '../../ui/shared/dates';

const DAY_MS = 86_400_000;

/** A small fixed-seed generator (mulberry32). */
function random(seed: number) {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const q = (v: string | number | null) =>
  v === null ? 'NULL' : typeof v === 'number' ? String(v) : `'${v.replaceAll("'", "''")}'`;
const row = (values: ReadonlyArray<string | number | null>) => `(${values.map(q).join(', ')})`;

/** The local wall-clock time of a day key plus `minutes` after midnight. */
function localAt(day: string, minutes: number): number {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y!, m! - 1, d, 0, minutes).getTime();
}

export interface Seeded {
  sql: string;
  counts: Record<string, number>;
}

/** `years` of data ending yesterday, relative to `nowMs`. */
export function seedYears(years: number, nowMs: number): Seeded {
  const rand = random(20260301);
  const pick = (n: number) => Math.floor(rand() * n);
  const iso = (ms: number) => new Date(ms).toISOString();
  const today = dayKey(nowMs);
  const first = addDays(today, -Math.round(years * 365.25));
  const goals: string[] = [];
  const tasks: string[] = [];
  const sessions: string[] = [];
  const events: string[] = [];
  const interruptions: string[] = [];
  const goalsOfMonth = new Map<string, string[]>();
  let serial = 0;
  const id = (kind: number) =>
    `00000000-0000-4000-${8000 + kind}-${String(++serial).padStart(12, '0')}`;
  let carried: Array<{ from: string; count: number }> = [];

  for (let day = first; day < today; day = addDays(day, 1)) {
    const month = monthOfDay(day);
    if (!goalsOfMonth.has(month)) {
      const created = iso(localAt(`${month}-01`, 9 * 60));
      const ids = ['SESSIONS', 'DAYS_ACTIVE', 'FOCUS_MINUTES'].map((type, i) => {
        const goalId = id(1);
        goals.push(
          row([
            goalId,
            `Goal ${month} ${i + 1}`,
            '',
            'work',
            type,
            [20, 15, 900][i]!,
            month,
            i === 2 ? 'completed' : 'active',
            created,
            created,
          ]),
        );
        return goalId;
      });
      goalsOfMonth.set(month, ids);
    }
    const monthGoals = goalsOfMonth.get(month)!;
    const dayTasks: string[] = [];
    const nextCarried: typeof carried = [];
    const planned = [
      ...carried.map((c) => ({ ...c, fresh: false })),
      ...Array.from({ length: 3 + pick(5) }, () => ({
        from: null as string | null,
        count: 0,
        fresh: true,
      })),
    ];
    for (const [i, plan] of planned.entries()) {
      const taskId = id(2);
      const roll = rand();
      const status =
        roll < 0.6
          ? 'done'
          : roll < 0.75
            ? 'todo'
            : roll < 0.85
              ? 'partial'
              : roll < 0.95
                ? 'moved'
                : 'skipped';
      const at = iso(localAt(day, 8 * 60 + i));
      tasks.push(
        row([
          taskId,
          `Task ${serial}`,
          i % 3 === 0 ? monthGoals[pick(3)]! : null,
          15 + 15 * pick(4),
          i === 0 ? 'high' : 'normal',
          status,
          day,
          status === 'done' ? at : null,
          at,
          at,
          plan.from,
          plan.count,
        ]),
      );
      dayTasks.push(taskId);
      if (status === 'moved') nextCarried.push({ from: taskId, count: plan.count + 1 });
    }
    carried = nextCarried;
    let clock = 9 * 60 + pick(60);
    for (let s = 0, n = 2 + pick(5); s < n; s += 1) {
      const sessionId = id(3);
      const seconds = 600 + pick(2400);
      const start = localAt(day, clock);
      const end = start + seconds * 1000;
      sessions.push(
        row([
          sessionId,
          dayTasks[pick(dayTasks.length)]!,
          1500,
          iso(start),
          iso(end),
          seconds,
          null,
          'completed',
          null,
          iso(end),
          iso(start),
          iso(end),
        ]),
      );
      events.push(row([id(4), sessionId, 1, 'start', iso(start), '{}', iso(start)]));
      if (rand() < 0.4) {
        const at = start + Math.floor(seconds / 2) * 1000;
        events.push(row([id(4), sessionId, 2, 'pause', iso(at), '{"reason":"manual"}', iso(at)]));
        events.push(row([id(4), sessionId, 3, 'resume', iso(at + 60_000), '{}', iso(at + 60_000)]));
      }
      events.push(
        row([id(4), sessionId, 9, 'complete', iso(end), `{"elapsed":${seconds}}`, iso(end)]),
      );
      for (let k = pick(4) === 0 ? 1 : 0; k > 0; k -= 1) {
        const reported = start + pick(seconds) * 1000;
        const back = rand() < 0.85 ? 30 + pick(2400) : null;
        interruptions.push(
          row([
            id(5),
            sessionId,
            'reported',
            ['phone', 'social', 'browsing', null][pick(4)]!,
            iso(reported),
            back === null ? 'unresolved' : 'resumed',
            back === null ? null : iso(reported + back * 1000),
            back,
            iso(reported),
            iso(reported),
          ]),
        );
      }
      clock += Math.ceil(seconds / 60) + 20 + pick(90);
    }
  }
  const insert = (table: string, columns: string, rows: string[]) =>
    rows.length === 0 ? '' : `INSERT INTO ${table} (${columns}) VALUES\n${rows.join(',\n')};\n`;
  const sql = [
    insert(
      'monthly_goals',
      'id, title, description, category, target_type, target_value, month, status, created_at, updated_at',
      goals,
    ),
    insert(
      'daily_tasks',
      'id, title, monthly_goal_id, estimated_minutes, importance, status, scheduled_date, completed_at, created_at, updated_at, carried_from_task_id, carry_count',
      tasks,
    ),
    insert(
      'focus_sessions',
      'id, task_id, planned_duration_seconds, started_at, ended_at, elapsed_seconds, segment_started_at, status, pause_reason, last_seen_at, created_at, updated_at',
      sessions,
    ),
    insert('focus_session_events', 'id, session_id, seq, type, at, payload, created_at', events),
    insert(
      'interruptions',
      'id, session_id, source, category, reported_at, resolution, returned_at, time_to_return_seconds, created_at, updated_at',
      interruptions,
    ),
  ].join('');
  return {
    sql,
    counts: {
      days: Math.round(
        (Date.parse(`${today}T12:00:00Z`) - Date.parse(`${first}T12:00:00Z`)) / DAY_MS,
      ),
      goals: goals.length,
      tasks: tasks.length,
      sessions: sessions.length,
      events: events.length,
      interruptions: interruptions.length,
    },
  };
}
