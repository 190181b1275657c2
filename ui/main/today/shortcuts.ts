import { useEffect } from 'react';
import { useAppStoreApi } from '../store/appStore';
import type { AppState } from '../store/types';

/*
 * The Today page's session keys: S starts, Space pauses and resumes, D reports a distraction.
 * Typing in a field, pressing a focused button or holding Ctrl, Meta or Alt never triggers them.
 */

export type SessionKeyAction = 'start' | 'pause' | 'resume' | 'distracted';

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

const IGNORED_TAGS = new Set(['INPUT', 'TEXTAREA', 'SELECT', 'BUTTON']);

function typedInto(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    target.closest('[contenteditable]:not([contenteditable="false"])') !== null ||
    IGNORED_TAGS.has(target.tagName)
  );
}

/** What a key press does in the store's current state, or null. */
export function sessionKeyAction(
  input: KeyInput,
  state: Pick<AppState, 'mission' | 'activeSession'>,
): SessionKeyAction | null {
  if (input.ctrlKey || input.metaKey || input.altKey || typedInto(input.target)) return null;
  const session = state.activeSession;
  switch (input.key) {
    case 's':
    case 'S':
      return state.mission && !session ? 'start' : null;
    case ' ':
      if (!session || session.pauseReason === 'away') return null;
      if (session.status === 'running') return 'pause';
      return session.status === 'paused' ? 'resume' : null;
    case 'd':
    case 'D':
      return session?.status === 'running' ? 'distracted' : null;
    default:
      return null;
  }
}

/** Listens for the session keys while the calling view is shown. */
export function useSessionShortcuts(): void {
  const store = useAppStoreApi();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const s = store.getState();
      const action = sessionKeyAction(event, s);
      if (!action) return;
      event.preventDefault();
      const run = {
        start: s.startFocus,
        pause: s.pauseFocus,
        resume: s.resumeFocus,
        distracted: s.reportDistraction,
      }[action];
      run().catch((failure: unknown) => console.error('[session] key', failure));
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store]);
}
