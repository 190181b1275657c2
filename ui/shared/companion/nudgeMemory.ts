/*
 * The nudge memory in the signed-in user's local storage ("companion.nudges.v1:<id>"). Stored
 * text is outside input: each field is read on its own, and whatever is malformed counts as not
 * remembered, so one bad entry can neither break the engine nor silence a kind for good.
 */
import { isNumber as isFiniteNumber, isRecord, parseJson } from '../decode';
import { emptyNudgeMemory } from './nudges';
import type { NudgeMemory } from './nudges';
import { NUDGE_KINDS } from './settings';
import { readUserItem, writeUserItem } from './storageUser';

export const NUDGE_MEMORY_KEY = 'companion.nudges.v1';

/** A memory from stored text; anything unreadable reads as the empty memory, field by field. */
export function parseNudgeMemory(text: string | null): NudgeMemory {
  const stored = parseJson(text);
  const memory = emptyNudgeMemory();
  if (!isRecord(stored)) return memory;
  if (isRecord(stored.lastShown)) {
    for (const kind of NUDGE_KINDS) {
      const at = stored.lastShown[kind];
      if (isFiniteNumber(at)) memory.lastShown[kind] = at;
    }
  }
  if (Array.isArray(stored.recent)) memory.recent = stored.recent.filter(isFiniteNumber);
  if (typeof stored.plannedEndSession === 'string') {
    memory.plannedEndSession = stored.plannedEndSession;
  }
  if (isFiniteNumber(stored.breakKey)) memory.breakKey = stored.breakKey;
  if (typeof stored.reflectionDay === 'string') memory.reflectionDay = stored.reflectionDay;
  return memory;
}

export function loadNudgeMemory(): NudgeMemory {
  return parseNudgeMemory(readUserItem(NUDGE_MEMORY_KEY));
}

export function saveNudgeMemory(memory: NudgeMemory): void {
  writeUserItem(NUDGE_MEMORY_KEY, JSON.stringify(memory));
}
