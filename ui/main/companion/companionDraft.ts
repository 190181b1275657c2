/*
 * The Companion page's model without React: the draft of the companion settings against the
 * saved ones, what the save bar and the header pill say, and how displays are named.
 */
import { DEFAULT_COMPANION_SETTINGS, NUDGE_KINDS } from '../../shared/companion/settings';
import type { CompanionSettings } from '../../shared/companion/settings';

export type SaveStatus =
  { kind: 'idle' } | { kind: 'saving' } | { kind: 'saved' } | { kind: 'error'; message: string };

export const SAVE_FAILED_TEXT = "Couldn't save on this device. Nothing changed; try again.";

/** Equal in value, field by field; `lessOften` kind by kind (a missing kind is 0). */
export function settingsEqual(a: CompanionSettings, b: CompanionSettings): boolean {
  const keys = Object.keys(DEFAULT_COMPANION_SETTINGS) as Array<keyof CompanionSettings>;
  return keys.every((key) => {
    if (key !== 'lessOften') return a[key] === b[key];
    return NUDGE_KINDS.every((kind) => (a.lessOften[kind] ?? 0) === (b.lessOften[kind] ?? 0));
  });
}

/**
 * The draft once the saved settings changed (a save here, or click-through turned off from the
 * tray, or a less-often answer): it follows them only when it had no unsaved changes against
 * the settings it last saw; a draft with unsaved changes keeps them. Its less-often levels, which
 * no control edits and every save keeps as stored, always follow, so a save that stored the
 * draft leaves nothing unsaved.
 */
export function followSaved(
  draft: CompanionSettings,
  baseline: CompanionSettings,
  saved: CompanionSettings,
): CompanionSettings {
  return settingsEqual(draft, baseline) ? saved : { ...draft, lessOften: saved.lessOften };
}

/** The defaults, keeping the draft's less-often levels, which no control shows. */
export function restoreDefaults(draft: CompanionSettings): CompanionSettings {
  return { ...DEFAULT_COMPANION_SETTINGS, lessOften: draft.lessOften };
}

export type StatusLine =
  | { tone: 'error'; text: string }
  | { tone: 'unsaved'; text: string }
  | { tone: 'saved'; text: string };

export function statusLine(status: SaveStatus, unsaved: boolean): StatusLine {
  if (status.kind === 'error') return { tone: 'error', text: status.message };
  if (unsaved) {
    return {
      tone: 'unsaved',
      text: 'Unsaved changes: the preview shows them; Zuki updates when you apply.',
    };
  }
  return {
    tone: 'saved',
    text: status.kind === 'saved' ? 'Applied. Saved on this device.' : 'Saved on this device.',
  };
}

/** "Display 2" from a name ending in DISPLAY and digits (any case), else by its place. */
export function displayLabel(name: string | null, index: number): string {
  const digits = name?.match(/display(\d+)$/i)?.[1];
  return `Display ${digits ?? index + 1}`;
}

/** The pill's first line: hidden, sleeping while a snooze runs, else active. */
export function pillStatus(visible: boolean, snoozedUntil: string | null, nowMs: number): string {
  if (!visible) return 'Hidden';
  const until = snoozedUntil === null ? Number.NaN : Date.parse(snoozedUntil);
  return until > nowMs ? 'Sleeping' : 'Active on desktop';
}
