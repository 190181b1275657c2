import { userFacingMessage } from '../data';
import type { AppState } from './types';

type Set = (partial: Partial<AppState>) => void;
type Get = () => AppState;

/**
 * Runs a user operation on the store given by `set` and `get`. Its failure does not propagate:
 * it becomes the one notice (the user text of the failure, replacing any earlier notice). Either
 * way the data is reloaded after; a failing reload rejects.
 */
export async function runUserAction(set: Set, get: Get, operation: () => unknown): Promise<void> {
  try {
    await operation();
  } catch (failure) {
    set({ notice: userFacingMessage(failure) });
  }
  await get().refresh();
}
