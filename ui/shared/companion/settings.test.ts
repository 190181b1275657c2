import { describe, expect, it } from 'vitest';
import {
  DEFAULT_COMPANION_SETTINGS,
  normalizeCompanionLook,
  normalizeCompanionPrefs,
  normalizeCompanionSettings,
  splitCompanionSettings,
} from './settings';
import type { CompanionSettings } from './settings';

const d = DEFAULT_COMPANION_SETTINGS;

describe('normalisation replaces each bad field by its default, field by field', () => {
  it.each<[string, Record<string, unknown>, Partial<CompanionSettings>]>([
    ['opacity 39.6 rounds up into range', { opacity: 39.6 }, { opacity: 40 }],
    ['opacity 100.4 rounds down', { opacity: 100.4 }, { opacity: 100 }],
    ['opacity 120 is clamped', { opacity: 120 }, { opacity: 100 }],
    ['opacity 10 is clamped', { opacity: 10 }, { opacity: 40 }],
    ['opacity 70.5 rounds half up', { opacity: 70.5 }, { opacity: 71 }],
    ['opacity as text is the default', { opacity: '80' }, { opacity: 95 }],
    ['opacity Infinity is the default', { opacity: Infinity }, { opacity: 95 }],
    ['scale 5 is the default', { scale: 5 }, { scale: 3 }],
    ['scale as text is the default', { scale: '4' }, { scale: 3 }],
    ['scale 2 is kept', { scale: 2 }, { scale: 2 }],
    ['an empty companion id is zuki', { companionId: '' }, { companionId: 'zuki' }],
    ['another pack id is kept', { companionId: 'moss' }, { companionId: 'moss' }],
    ['a one-digit hour is refused', { quietStart: '7:00' }, { quietStart: '23:00' }],
    ['hour 24 is refused', { quietEnd: '24:00' }, { quietEnd: '07:00' }],
    ['seconds are refused', { quietEnd: '06:00:00' }, { quietEnd: '07:00' }],
    ['a good time is kept', { quietStart: '22:30' }, { quietStart: '22:30' }],
    ['a boolean as text is refused', { clickThrough: 'true' }, { clickThrough: false }],
    ['an unknown cadence is refused', { nudgeCadence: 'often' }, { nudgeCadence: 'low' }],
    ['an unknown snooze is refused', { defaultSnooze: '2h' }, { defaultSnooze: '1h' }],
    [
      'less-often keeps the five kinds with whole counts above 0, capped at 4',
      {
        lessOften: {
          break_over: 2,
          planned_end: 0,
          focus_check_in: 7,
          mission_reminder: '3',
          reflection_time: 1.5,
          hourly: 2,
        },
      },
      { lessOften: { break_over: 2, focus_check_in: 4 } },
    ],
    ['less-often that is a list is empty', { lessOften: [1, 2] }, { lessOften: {} }],
  ])('%s', (_what, value, expected) => {
    expect(normalizeCompanionSettings(value)).toEqual({ ...d, ...expected });
  });

  it.each([null, 42, 'text', [], undefined])('%j reads as all defaults', (value) => {
    expect(normalizeCompanionSettings(value)).toEqual(d);
  });

  it('splits a record into the twelve prefs in their stored order and the look', () => {
    const { prefs, look } = splitCompanionSettings({ ...d, companionId: 'moss', scale: 4 });
    expect(Object.keys(prefs)).toEqual([
      'alwaysOnTop',
      'clickThrough',
      'showFocusCard',
      'autoHideFullscreen',
      'defaultSnooze',
      'nudgeCadence',
      'quietStart',
      'quietEnd',
      'reflectionToast',
      'breakOverToast',
      'shortcutEnabled',
      'lessOften',
    ]);
    expect(look).toEqual({ companionId: 'moss', scale: 4, opacity: 95 });
    expect(normalizeCompanionPrefs(null)).toEqual(prefs);
    expect(normalizeCompanionLook(null)).toEqual({ companionId: 'zuki', scale: 3, opacity: 95 });
  });
});
