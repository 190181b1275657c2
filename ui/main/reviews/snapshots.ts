/*
 * The stored review rows of weeks and months: a finished period's snapshot (its PeriodReview and
 * PatternReport, written once, the first time it is opened with no session of it still running)
 * and the user's notes. A row is born by the first notes save, decision save or snapshot of its
 * period and is never deleted. Table and key column come from a fixed map by kind; nothing from
 * outside ever reaches the SQL text.
 */
import { addDays, dayKey } from '../../shared/dates';
import {
  bool,
  dict,
  fields,
  isRecord,
  list,
  newId,
  nullable,
  num,
  str,
  ValidationError,
} from '../data';
import type { LocalDb } from '../data';
import { computePeriodReview, ENGINE_VERSION } from './engine';
import type { PeriodReview } from './engine';
import { periodRange, loadPeriodDays } from './loadPeriod';
import { patternInputsFromSpan, patternWindow, patternWindowEnd } from './loadPatterns';
import { EMPTY_PATTERN_INPUTS, evaluatePatterns } from './patterns';
import type { PatternReport } from './patterns';
import { periodState, previousPeriod } from './periods';
import type { PeriodKind, ReviewPeriod } from './periods';

/** The note sections of each kind, in display (and Markdown) order. */
export const NOTE_SECTIONS = {
  week: ['wentWell', 'inTheWay', 'carryForward', 'intentions'],
  month: ['worked', 'inTheWay', 'change', 'carryForward'],
} as const satisfies Record<PeriodKind, readonly string[]>;

export const NOTE_MAX_LENGTH = 2000;
export const NOT_STARTED_TEXT = "This period hasn't started yet";
export const UNREADABLE_SNAPSHOT_TEXT = "This review's saved summary can't be read";

/** Section key → its trimmed, non-empty text. */
export type ReviewNotes = Readonly<Record<string, string>>;

/** Notes as an editor hands them over: a missing or null section counts as empty. */
export type NotesInput = Readonly<Record<string, string | null | undefined>>;

/** A period's review as the pages get it: the stored snapshot, or computed live. */
export interface LoadedReview {
  period: ReviewPeriod;
  source: 'snapshot' | 'live';
  review: PeriodReview;
  patterns: PatternReport;
  engineVersion: string;
  generatedAt: string | null;
  /** A stored snapshot of another engine version; snapshots are never recomputed. */
  outdated: boolean;
  notes: ReviewNotes;
}

const TABLES = {
  week: { table: 'weekly_reviews', key: 'week_start_date' },
  month: { table: 'monthly_reviews', key: 'month' },
} as const;

function statementsOf(kind: PeriodKind) {
  const { table, key } = TABLES[kind];
  const snapshot = `INSERT INTO ${table} (id, ${key}, metrics, patterns, engine_version, generated_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(${key}) DO UPDATE SET metrics = excluded.metrics, patterns = excluded.patterns, engine_version = excluded.engine_version, generated_at = excluded.generated_at, updated_at = excluded.updated_at`;
  return {
    read: `SELECT id, metrics, patterns, engine_version, generated_at, notes FROM ${table} WHERE ${key} = ?`,
    snapshot,
    // A second writer finds the row filled and changes nothing.
    snapshotOnce: `${snapshot} WHERE ${table}.metrics IS NULL`,
    notes: `INSERT INTO ${table} (id, ${key}, notes, created_at, updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(${key}) DO UPDATE SET notes = excluded.notes, updated_at = excluded.updated_at`,
  };
}

const SQL = { week: statementsOf('week'), month: statementsOf('month') };

interface ReviewRow {
  id: string;
  metrics: string | null;
  patterns: string | null;
  engine_version: string | null;
  generated_at: string | null;
  notes: string | null;
}

const counts = (...names: string[]) => fields(Object.fromEntries(names.map((n) => [n, num])));
const rate = nullable(num);

/** The day metrics' figures a review totals and the pages read. */
const FOCUS = fields({
  ...Object.fromEntries(
    ['seconds', 'sessions', 'shortSessions', 'cancelledSessions'].map((n) => [n, num]),
  ),
});
const TASKS = counts('planned', 'done', 'partial', 'carried', 'dropped', 'open');
const INTERRUPTIONS = fields({
  total: num,
  returned: num,
  returnedWithinWindow: num,
  returnRate: rate,
  medianReturnSeconds: rate,
  byCategory: dict(num),
});
const DAY_PICK = nullable(fields({ day: str, focusSeconds: num, completionRate: rate }));
const FIGURES = fields({
  focusSeconds: num,
  sessions: num,
  completionRate: rate,
  returnRate: rate,
  activeDays: num,
});

/** A stored `PeriodReview`, as deep as the review pages read it. */
const REVIEW = fields({
  kind: str,
  key: str,
  first: str,
  last: str,
  state: str,
  days: list(
    fields({
      day: str,
      weekday: num,
      state: str,
      focusSeconds: num,
      sessions: num,
      tasks: TASKS,
      completionRate: rate,
      interruptions: num,
      returnedWithinWindow: num,
      breakSeconds: num,
      awaySeconds: num,
      active: bool,
      goalsCounted: list(str),
    }),
  ),
  totals: fields({
    days: num,
    activeDays: num,
    focus: FOCUS,
    averageSessionSeconds: rate,
    longestSessionSeconds: rate,
    focusPerActiveDaySeconds: rate,
    activeDaysPerWeek: rate,
    tasks: TASKS,
    completionRate: rate,
    interruptions: INTERRUPTIONS,
    breaks: counts('count', 'seconds'),
    away: fields({ count: num, seconds: num, focusCreditedSeconds: num }),
  }),
  goals: list(
    fields({
      goalId: str,
      month: str,
      status: str,
      targetType: str,
      progress: fields({
        current: num,
        target: rate,
        unit: str,
        ratio: rate,
        tasksDone: num,
        tasksTotal: num,
      }),
      periodDays: num,
      startedDays: num,
      activeDays: list(str),
      expectedDays: rate,
      consistency: rate,
      daysWithoutActivity: num,
      focusSeconds: num,
      tasksDone: num,
    }),
  ),
  bestDay: DAY_PICK,
  lightestDay: DAY_PICK,
  weeks: nullable(
    list(
      fields({
        key: str,
        days: list(str),
        state: str,
        focusSeconds: num,
        sessions: num,
        tasksPlanned: num,
        tasksDone: num,
        activeDays: num,
        interruptions: num,
        returnedWithinWindow: num,
        completionRate: rate,
        returnRate: rate,
        goals: list(
          fields({ goalId: str, activeDays: num, expectedDays: rate, consistency: rate }),
        ),
      }),
    ),
  ),
  comparison: nullable(
    fields({
      previousKey: str,
      days: num,
      previousDays: num,
      current: FIGURES,
      previous: FIGURES,
    }),
  ),
});

const PATTERN_DATA = dict((value) => num(value) || str(value));

/** A stored `PatternReport`, as deep as the review pages read it. */
const PATTERNS = fields({
  window: fields({ first: nullable(str), last: nullable(str), days: num, activeDays: num }),
  patterns: list(fields({ ruleId: str, strength: num, data: PATTERN_DATA })),
  evaluations: list(fields({ ruleId: str, status: str, data: PATTERN_DATA })),
});

/** The stored notes; anything but text sections reads as nothing. */
function parseNotes(text: string | null | undefined): ReviewNotes {
  try {
    const parsed: unknown = JSON.parse(text ?? '{}');
    if (!isRecord(parsed)) return {};
    return Object.fromEntries(
      Object.entries(parsed).filter(
        (entry): entry is [string, string] => typeof entry[1] === 'string',
      ),
    );
  } catch {
    return {};
  }
}

/**
 * A stored snapshot, checked to be a review and a pattern report of this very period, down to the
 * fields the pages read.
 */
function parseSnapshot(
  row: ReviewRow,
  period: ReviewPeriod,
): { review: PeriodReview; patterns: PatternReport } {
  try {
    const review: unknown = JSON.parse(row.metrics ?? '');
    const patterns: unknown = JSON.parse(row.patterns ?? '');
    if (
      REVIEW(review) &&
      isRecord(review) &&
      review.kind === period.kind &&
      review.key === period.key &&
      PATTERNS(patterns)
    ) {
      return {
        review: review as unknown as PeriodReview,
        patterns: patterns as PatternReport,
      };
    }
  } catch {
    // Reported below.
  }
  throw new Error(UNREADABLE_SNAPSHOT_TEXT);
}

const hasSnapshot = (row: ReviewRow | null): row is ReviewRow & { engine_version: string } =>
  row !== null && row.metrics !== null && row.patterns !== null && row.engine_version !== null;

function storedReview(
  row: ReviewRow & { engine_version: string },
  period: ReviewPeriod,
): LoadedReview {
  return {
    period,
    source: 'snapshot',
    ...parseSnapshot(row, period),
    engineVersion: row.engine_version,
    generatedAt: row.generated_at,
    outdated: row.engine_version !== ENGINE_VERSION,
    notes: parseNotes(row.notes),
  };
}

async function readRow(db: LocalDb, period: ReviewPeriod): Promise<ReviewRow | null> {
  const rows = await db.select<ReviewRow>(SQL[period.kind].read, [period.key]);
  return rows[0] ?? null;
}

/** Every day from `first` to `last`. */
function daysFrom(first: string, last: string): string[] {
  const days: string[] = [];
  for (let day = first; day <= last; day = addDays(day, 1)) days.push(day);
  return days;
}

/**
 * The live review and the patterns of `period` at `now` from one load of the days both read:
 * the period before, the pattern window and the period itself. The same figures as
 * `computeLiveReview` and `computePatterns` give separately.
 */
export async function computeReviewAndPatterns(
  db: LocalDb,
  period: ReviewPeriod,
  now: number,
): Promise<{ review: PeriodReview; patterns: PatternReport }> {
  const today = dayKey(now);
  const previous = previousPeriod(period);
  const end = patternWindowEnd(period, today);
  const windowFirst = end === null ? previous.first : patternWindow(end)[0]!;
  const first = windowFirst < previous.first ? windowFirst : previous.first;
  const span = await loadPeriodDays(db, daysFrom(first, period.last), { nowMs: now });
  const review = computePeriodReview({
    period,
    today,
    nowMs: now,
    range: periodRange(span, period.days),
    previous: { period: previous, range: periodRange(span, previous.days) },
  });
  const inputs =
    end === null
      ? EMPTY_PATTERN_INPUTS
      : await patternInputsFromSpan(db, span, period, end, today, now);
  return { review, patterns: evaluatePatterns(inputs) };
}

/** Stores the snapshot; with `onlyIfEmpty` a row that already has one keeps it. */
export async function saveReviewSnapshot(
  db: LocalDb,
  period: ReviewPeriod,
  snapshot: { review: PeriodReview; patterns: PatternReport },
  now: number,
  onlyIfEmpty: boolean,
): Promise<void> {
  const at = new Date(now).toISOString();
  const sql = SQL[period.kind];
  await db.execute(onlyIfEmpty ? sql.snapshotOnce : sql.snapshot, [
    newId(),
    period.key,
    JSON.stringify(snapshot.review),
    JSON.stringify(snapshot.patterns),
    ENGINE_VERSION,
    at,
    at,
    at,
  ]);
}

/**
 * The review of `period`: its stored snapshot when there is one; else computed live, and stored
 * (then read back, so the stored record is what is shown) when the period is over and no session
 * of it is still running.
 */
export async function loadPeriodReview(
  db: LocalDb,
  period: ReviewPeriod,
  now: number,
): Promise<LoadedReview> {
  const past = periodState(period, dayKey(now)) === 'past';
  // Only a past period can have a snapshot: a running one is read and computed at once.
  const [row, running] = await Promise.all([
    readRow(db, period),
    past ? null : computeReviewAndPatterns(db, period, now),
  ]);
  if (hasSnapshot(row)) return storedReview(row, period);
  const live = running ?? (await computeReviewAndPatterns(db, period, now));
  if (past && live.review.totals.focus.inProgress === null) {
    await saveReviewSnapshot(db, period, live, now, true);
    const stored = await readRow(db, period);
    if (hasSnapshot(stored)) return storedReview(stored, period);
  }
  return {
    period,
    source: 'live',
    ...live,
    engineVersion: ENGINE_VERSION,
    generatedAt: null,
    outdated: false,
    notes: parseNotes(row?.notes),
  };
}

/** The given sections trimmed, the empty ones left out; unknown or overlong sections refused. */
export function normalizeNotes(kind: PeriodKind, notes: NotesInput): ReviewNotes {
  const sections: readonly string[] = NOTE_SECTIONS[kind];
  const clean: Record<string, string> = {};
  for (const [key, value] of Object.entries(notes)) {
    if (!sections.includes(key)) throw new ValidationError(`Unknown review section: ${key}`);
    const text = (value ?? '').trim();
    if (text.length > NOTE_MAX_LENGTH) {
      throw new ValidationError('Keep each section under 2000 characters');
    }
    if (text.length > 0) clean[key] = text;
  }
  return clean;
}

/** Replaces the period's whole notes object (a section left out is removed); the snapshot stays. */
export async function saveReviewNotes(
  db: LocalDb,
  period: ReviewPeriod,
  notes: NotesInput,
  now: number,
): Promise<ReviewNotes> {
  if (period.first > dayKey(now)) throw new ValidationError(NOT_STARTED_TEXT);
  const clean = normalizeNotes(period.kind, notes);
  const at = new Date(now).toISOString();
  await db.execute(SQL[period.kind].notes, [newId(), period.key, JSON.stringify(clean), at, at]);
  return clean;
}
