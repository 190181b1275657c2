/* The companion settings record and its defaults. */

export type NudgeKind =
  'mission_reminder' | 'planned_end' | 'break_over' | 'reflection_time' | 'focus_check_in';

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
