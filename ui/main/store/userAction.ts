import { userFacingMessage } from '../data';
import type { ShellActions, ShellFields } from './shellSlice';

type Set = (partial: Pick<ShellFields, 'notice'>) => void;
type Get = () => Pick<ShellActions, 'refresh'>;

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
