import { useEffect } from 'react';
import { useAppStoreApi } from '../store/appStore';
import type { AppState } from '../store/types';

/*
 * The Today page's session keys: S starts, Space pauses and resumes, D reports a distraction.
 * Typing in a field, pressing a focused button or holding Ctrl, Meta or Alt never triggers them,
 * and neither does a held key's repeat: one press, one action.
 */

export type SessionKeyAction = 'start' | 'pause' | 'resume' | 'distracted';

export interface KeyInput {
  key: string;
  /** The key is held down: the desktop repeats its press. */
  repeat?: boolean;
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
  if (input.repeat || input.ctrlKey || input.metaKey || input.altKey || typedInto(input.target)) {
    return null;
  }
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

/**
 * Listens for the session keys while the calling view is shown. A Space that acted is the key's
 * one action until it is let go: the button that took the focus meanwhile ("Resume" after a
 * pause) would otherwise be pressed by the key's repeats or its release.
 */
export function useSessionShortcuts(): void {
  const store = useAppStoreApi();
  useEffect(() => {
    let spaceActed = false;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === ' ') {
        if (spaceActed && event.repeat) {
          event.preventDefault();
          return;
        }
        // A fresh press: a release missed while the window was away ends the held one too.
        spaceActed = false;
      }
      const s = store.getState();
      const action = sessionKeyAction(event, s);
      if (!action) return;
      event.preventDefault();
      if (event.key === ' ') spaceActed = true;
      const run = {
        start: s.startFocus,
        pause: s.pauseFocus,
        resume: s.resumeFocus,
        distracted: s.reportDistraction,
      }[action];
      run().catch((failure: unknown) => console.error('[session] key', failure));
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (event.key !== ' ' || !spaceActed) return;
      spaceActed = false;
      event.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKeyUp);
    };
  }, [store]);
}
