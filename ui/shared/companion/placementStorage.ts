/*
 * The companion window's memory in its own local storage (the same for every user of this
 * machine): a resting corner per monitor layout, the single corner of the older version, which
 * is only read, and whether the companion was last shown. Stored text is outside input: anything
 * malformed reads as nothing remembered, and a storage that throws is treated as empty on
 * reading and only logged on writing, so the window still places itself.
 */
import type { PlacementCorner } from './placementGeometry';
import { isNumber, isRecord, parseJson } from '../decode';
import { logFailure } from '../logFailure';

/** Layout hash → resting corner. */
export const PLACEMENT_KEY = 'zuki.placement.v3';
/** {right, y} of one window, from before corners were kept per layout. Never written. */
export const LEGACY_PLACEMENT_KEY = 'zuki.placement.v2';
/** "true" or "false": the companion's shown state when last reported. */
export const VISIBLE_KEY = 'zuki.visible.v1';

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch (failure) {
    // A full or refused storage only costs the memory of this place.
    logFailure('zuki', `store ${key}`)(failure);
  }
}

/** The stored corners by layout hash; entries that are not a corner are dropped. */
export function parsePlacementV3(text: string | null): Map<string, PlacementCorner> {
  const corners = new Map<string, PlacementCorner>();
  const value = parseJson(text);
  if (!isRecord(value)) return corners;
  for (const [hash, entry] of Object.entries(value)) {
    if (isRecord(entry) && isNumber(entry.right) && isNumber(entry.bottom)) {
      corners.set(hash, { right: entry.right, bottom: entry.bottom });
    }
  }
  return corners;
}

/** The corners as stored; a Map, so that no layout hash can reach an object's prototype. */
export function formatPlacementV3(corners: ReadonlyMap<string, PlacementCorner>): string {
  return JSON.stringify(Object.fromEntries(corners));
}

/** The older single corner, for a window `height` pixels tall; null when there is none. */
export function parsePlacementV2(text: string | null, height: number): PlacementCorner | null {
  const value = parseJson(text);
  if (!isRecord(value) || !isNumber(value.right) || !isNumber(value.y)) return null;
  return { right: value.right, bottom: value.y + height };
}

export function rememberVisible(visible: boolean): void {
  writeStored(VISIBLE_KEY, visible ? 'true' : 'false');
}

/** Only an explicit "false" keeps the companion hidden at start. */
export function hiddenWhenLastSeen(): boolean {
  return readStored(VISIBLE_KEY) === 'false';
}
