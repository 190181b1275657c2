/*
 * The companion settings record, its defaults and the normalisation that every value passes on
 * its way in and out of storage: whatever arrives (a stored row, JSON text, a view's draft), each
 * field that is not acceptable becomes its default, silently and field by field.
 */
import { isNumber, isRecord } from '../decode';

export type NudgeKind =
  'mission_reminder' | 'planned_end' | 'break_over' | 'reflection_time' | 'focus_check_in';

export const NUDGE_KINDS: readonly NudgeKind[] = [
  'mission_reminder',
  'planned_end',
  'break_over',
  'reflection_time',
  'focus_check_in',
];

export type SnoozeOption = '15m' | '1h' | 'tomorrow';

export type NudgeCadence = 'off' | 'low' | 'normal';

export interface CompanionSettings {
  companionId: string;
  scale: 2 | 3 | 4;
  opacity: number;
  alwaysOnTop: boolean;
  clickThrough: boolean;
  showFocusCard: boolean;
  autoHideFullscreen: boolean;
  defaultSnooze: SnoozeOption;
  nudgeCadence: NudgeCadence;
  quietStart: string;
  quietEnd: string;
  reflectionToast: boolean;
  breakOverToast: boolean;
  shortcutEnabled: boolean;
  lessOften: Partial<Record<NudgeKind, number>>;
}

/** The character and its look, kept in the selected `user_companions` row. */
export type CompanionLook = Pick<CompanionSettings, 'companionId' | 'scale' | 'opacity'>;

/** The other twelve fields, kept as the member "companion" of `user_settings.settings`. */
export type CompanionPrefs = Omit<CompanionSettings, keyof CompanionLook>;

/** The built-in character pack. */
export const DEFAULT_COMPANION_ID = 'zuki';

export const DEFAULT_COMPANION_SETTINGS: Readonly<CompanionSettings> = Object.freeze({
  companionId: DEFAULT_COMPANION_ID,
  scale: 3,
  opacity: 95,
  alwaysOnTop: true,
  clickThrough: false,
  showFocusCard: true,
  autoHideFullscreen: true,
  defaultSnooze: '1h',
  nudgeCadence: 'low',
  quietStart: '23:00',
  quietEnd: '07:00',
  reflectionToast: true,
  breakOverToast: true,
  shortcutEnabled: false,
  lessOften: Object.freeze({}),
});

/** HH:MM with a two-digit hour 00–23 and minute 00–59. */
export const TIME_OF_DAY_PATTERN = /^([01]\d|2[0-3]):[0-5]\d$/;

/** The highest less-often level of a kind. */
export const MAX_LESS_OFTEN = 4;

const SNOOZE_OPTIONS: readonly SnoozeOption[] = ['15m', '1h', 'tomorrow'];
const CADENCES: readonly NudgeCadence[] = ['off', 'low', 'normal'];
const SCALES: readonly number[] = [2, 3, 4];

type Fields = Record<string, unknown>;

function oneOf<T>(allowed: readonly T[], value: unknown, fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

const bool = (value: unknown, fallback: boolean) => (typeof value === 'boolean' ? value : fallback);

const timeOfDay = (value: unknown, fallback: string) =>
  typeof value === 'string' && TIME_OF_DAY_PATTERN.test(value) ? value : fallback;

/** A finite number rounded (halves up) and clamped to 40..100; anything else 95. */
export function normalizeOpacity(value: unknown): number {
  if (!isNumber(value)) return DEFAULT_COMPANION_SETTINGS.opacity;
  return Math.min(100, Math.max(40, Math.floor(value + 0.5)));
}

/** The five kinds only, each with a whole count above 0, capped at the highest level. */
export function normalizeLessOften(value: unknown): Partial<Record<NudgeKind, number>> {
  const levels: Partial<Record<NudgeKind, number>> = {};
  if (!isRecord(value)) return levels;
  for (const [kind, count] of Object.entries(value)) {
    if (!NUDGE_KINDS.includes(kind as NudgeKind)) continue;
    if (typeof count !== 'number' || !Number.isInteger(count) || count <= 0) continue;
    levels[kind as NudgeKind] = Math.min(MAX_LESS_OFTEN, count);
  }
  return levels;
}

/** The twelve prefs, in their stored order; anything that is not an object counts as empty. */
export function normalizeCompanionPrefs(value: unknown): CompanionPrefs {
  const v: Fields = isRecord(value) ? value : {};
  const d = DEFAULT_COMPANION_SETTINGS;
  return {
    alwaysOnTop: bool(v.alwaysOnTop, d.alwaysOnTop),
    clickThrough: bool(v.clickThrough, d.clickThrough),
    showFocusCard: bool(v.showFocusCard, d.showFocusCard),
    autoHideFullscreen: bool(v.autoHideFullscreen, d.autoHideFullscreen),
    defaultSnooze: oneOf(SNOOZE_OPTIONS, v.defaultSnooze, d.defaultSnooze),
    nudgeCadence: oneOf(CADENCES, v.nudgeCadence, d.nudgeCadence),
    quietStart: timeOfDay(v.quietStart, d.quietStart),
    quietEnd: timeOfDay(v.quietEnd, d.quietEnd),
    reflectionToast: bool(v.reflectionToast, d.reflectionToast),
    breakOverToast: bool(v.breakOverToast, d.breakOverToast),
    shortcutEnabled: bool(v.shortcutEnabled, d.shortcutEnabled),
    lessOften: normalizeLessOften(v.lessOften),
  };
}

/** The pack id, scale and opacity, each accepted or defaulted. */
export function normalizeCompanionLook(value: unknown): CompanionLook {
  const v: Fields = isRecord(value) ? value : {};
  const d = DEFAULT_COMPANION_SETTINGS;
  return {
    companionId:
      typeof v.companionId === 'string' && v.companionId !== '' ? v.companionId : d.companionId,
    scale: oneOf(SCALES, v.scale, d.scale) as CompanionSettings['scale'],
    opacity: normalizeOpacity(v.opacity),
  };
}

/** A complete, valid record from anything: the look's three fields first, then the prefs. */
export function normalizeCompanionSettings(value: unknown): CompanionSettings {
  return { ...normalizeCompanionLook(value), ...normalizeCompanionPrefs(value) };
}

/** The two stored halves of a settings record, each normalised. */
export function splitCompanionSettings(settings: CompanionSettings): {
  prefs: CompanionPrefs;
  look: CompanionLook;
} {
  return { prefs: normalizeCompanionPrefs(settings), look: normalizeCompanionLook(settings) };
}
