/*
 * The Day Wrap's rules that need no database: input checks, what an honesty answer does to a
 * task, and when the wrap is due (from 21:00 until the day ends at 04:00, while no session is in
 * progress and the day is neither wrapped nor skipped). Framework-free; time is an argument.
 */
import { dayKey } from '../../shared/dates';
import { ValidationError } from '../data';
import type { DailyTask, TaskStatus } from '../tasks/records';
import type { AppliedStatus, HonestyAnswer, HonestyChoice, Reflection } from './records';

export const NOTE_MAX = 280;
export const ENERGY_TEXT = 'Energy is 1–5';
export const NOTE_TEXT = 'Keep it under 280 characters';

/** The evening reflection time, local. */
export function reflectionTime(): { h: number; m: number } {
  return { h: 21, m: 0 };
}

/** Missing values pass; the note is measured before trimming. */
export function validateReflectionInput(energy: unknown, note: unknown): void {
  if (
    energy !== undefined &&
    energy !== null &&
    !(typeof energy === 'number' && Number.isInteger(energy) && energy >= 1 && energy <= 5)
  ) {
    throw new ValidationError(ENERGY_TEXT);
  }
  if (typeof note === 'string' && note.length > NOTE_MAX) throw new ValidationError(NOTE_TEXT);
}

/** Trimmed text, or null when missing or empty. */
export function normalizeNote(note: string | null | undefined): string | null {
  const trimmed = (note ?? '').trim();
  return trimmed.length === 0 ? null : trimmed;
}

export function answerToStatus(answer: HonestyChoice): AppliedStatus {
  if (answer === 'yes') return 'done';
  return answer === 'partly' ? 'partial' : 'todo';
}

/** The tasks the honesty check asks about: important and done. */
export function honestyCandidates(tasks: readonly DailyTask[]): DailyTask[] {
  return tasks.filter((t) => t.importance === 'high' && t.status === 'done');
}

/** Each task's status once the answers apply: a done task with an answer takes its status. */
export function statusesAfterHonesty(
  tasks: readonly DailyTask[],
  answers: ReadonlyArray<Pick<HonestyAnswer, 'taskId' | 'answer'>>,
): Map<string, TaskStatus> {
  const answerOf = new Map(answers.map((a) => [a.taskId, a.answer]));
  return new Map(
    tasks.map((t) => {
      const answer = answerOf.get(t.id);
      return [t.id, t.status === 'done' && answer ? answerToStatus(answer) : t.status];
    }),
  );
}

const minutesOfDay = (date: Date) => date.getHours() * 60 + date.getMinutes();

/** Whether `now` lies in `day`'s evening window: from `time` until the day ends at 04:00. */
export function isReflectionWindow(
  day: string,
  now: Date | number,
  time = reflectionTime(),
): boolean {
  const at = new Date(now);
  if (dayKey(at) !== day) return false;
  return at.getHours() < 4 || minutesOfDay(at) >= time.h * 60 + time.m;
}

/** A draft leaves the wrap due; a wrapped or skipped day, or a session in progress, does not. */
export function isReflectionDue(
  reflection: Reflection | null,
  today: string,
  now: Date | number,
  hasActiveSession: boolean,
  time = reflectionTime(),
): boolean {
  if (hasActiveSession) return false;
  if (reflection?.status === 'completed' || reflection?.status === 'skipped') return false;
  return isReflectionWindow(today, now, time);
}
