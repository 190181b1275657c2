/*
 * The companion window's traffic with the host and the other windows: the events it listens to
 * (the snapshot, the data opening and closing, visibility, open-card, dock, full screen), its
 * placement at start, click-through and always-on-top, the request to be hidden while a
 * full-screen application covers it, and telling the main window whether the card is shown.
 * Events become actions of zukiReducer; the host calls stay here.
 */
import { useEffect, useState } from 'react';
import type { Dispatch } from 'react';
import { rememberVisible, zukiWindowRect } from '../shared/companion/placement';
import type { Placement } from '../shared/companion/placement';
import type { CompanionSettings } from '../shared/companion/settings';
import { COMPANION_EVENTS, currentWindow, emit, hostCommands, listen } from '../shared/host';
import type { FullscreenState, Unlisten } from '../shared/host';
import { logFailure } from '../shared/logFailure';
import { asSnapshot, computeSuppressed } from './zukiRules';
import type { ZukiAction } from './zukiState';

/** Releases host listeners when the view goes away. */
export function releaseAll(pending: Array<Promise<Unlisten>>) {
  for (const p of pending) p.then((unlisten) => unlisten()).catch(logFailure('zuki', 'unlisten'));
}

/** Listens from the start, asks for a snapshot once it does, and places the window. */
export function useHostEvents(placement: Placement, dispatch: Dispatch<ZukiAction>) {
  useEffect(() => {
    const p = placement;
    const pending: Array<Promise<Unlisten>> = [];
    let moves: Unlisten | null = null;
    let gone = false;

    const onSnapshot = (payload: unknown) => {
      const next = asSnapshot(payload);
      if (next) dispatch({ type: 'snapshot', snapshot: next, nowMs: Date.now() });
    };
    const snapshotListener = listen(COMPANION_EVENTS.snapshot, onSnapshot);
    pending.push(snapshotListener);
    snapshotListener
      .then(() => emit(COMPANION_EVENTS.request))
      .catch(logFailure('zuki', 'snapshot request'));

    pending.push(
      listen(COMPANION_EVENTS.domain, (open) => {
        if (open) {
          dispatch({ type: 'domainOpened' });
          emit(COMPANION_EVENTS.request).catch(logFailure('zuki', 'snapshot request'));
        } else {
          dispatch({ type: 'domainClosed' });
        }
      }),
      listen(COMPANION_EVENTS.visibility, (visible) => {
        rememberVisible(visible);
        if (!visible) dispatch({ type: 'closeCard' });
      }),
      listen(COMPANION_EVENTS.openCard, () => {
        dispatch({ type: 'openCard', nowMs: Date.now() });
        currentWindow.setFocus().catch(logFailure('zuki', 'focus'));
      }),
      listen(COMPANION_EVENTS.dock, ({ monitor }) => {
        p.dockToMonitor(monitor).catch(logFailure('zuki', 'dock'));
      }),
    );

    p.ensurePlaced()
      .catch((error: unknown) => console.error('[zuki] placement failed', error))
      .finally(() => {
        if (gone) return;
        p.watchUserMoves()
          .then((unlisten) => {
            if (gone) unlisten();
            else moves = unlisten;
          })
          .catch(logFailure('zuki', 'watch moves'));
      });

    pending.push(
      listen('desktop://fullscreen', (fullscreen) => dispatch({ type: 'fullscreen', fullscreen })),
    );
    hostCommands
      .getDesktopState()
      .then((desktop) => {
        if (!gone) dispatch({ type: 'fullscreen', fullscreen: desktop.fullscreen });
      })
      .catch(logFailure('zuki', 'desktop state'));

    return () => {
      gone = true;
      releaseAll(pending);
      moves?.();
    };
  }, [placement, dispatch]);
}

/** Click-through and always-on-top follow the settings while a snapshot is present. */
export function useWindowFlags(
  hasSnapshot: boolean,
  settings: Pick<CompanionSettings, 'clickThrough' | 'alwaysOnTop'>,
) {
  useEffect(() => {
    if (!hasSnapshot) return;
    currentWindow
      .setIgnoreCursorEvents(settings.clickThrough)
      .catch((error: unknown) => console.error('[zuki] click-through', error));
  }, [hasSnapshot, settings.clickThrough]);
  useEffect(() => {
    if (!hasSnapshot) return;
    hostCommands
      .setZukiAlwaysOnTop(settings.alwaysOnTop)
      .catch(logFailure('zuki', 'always on top'));
  }, [hasSnapshot, settings.alwaysOnTop]);
}

/**
 * Asks the host to hide the window before the first snapshot and while a full-screen
 * application covers it (see computeSuppressed); answers whether it asked.
 */
export function useFullscreenSuppression(
  hasSnapshot: boolean,
  autoHide: boolean,
  fullscreen: FullscreenState,
): boolean {
  const [suppressed, setSuppressed] = useState(false);
  useEffect(() => {
    let cancelled = false;
    computeSuppressed(hasSnapshot ? autoHide : null, fullscreen, zukiWindowRect)
      .then(async (value) => {
        if (cancelled) return;
        setSuppressed(value);
        await hostCommands.setZukiSuppressed(value);
      })
      .catch((error: unknown) => {
        if (!cancelled) console.error('[zuki] fullscreen', error);
      });
    return () => {
      cancelled = true;
    };
  }, [hasSnapshot, autoHide, fullscreen]);
  return suppressed;
}

/** The main window hears whether the card is shown: the card stands in for a focus check-in. */
export function useCardReport(cardShown: boolean) {
  useEffect(() => {
    emit(COMPANION_EVENTS.card, cardShown).catch(logFailure('zuki', 'card report'));
  }, [cardShown]);
}
