/*
 * The companion window's state and the one function that moves it: the snapshot it draws, the
 * focus card's mode and life, the celebration of a day completion, the full-screen state, the
 * pointer and the nudge answered here. `zukiReducer` is pure; the times come with the actions,
 * so tests drive it as a table. The rules it applies are in zukiRules.
 */
import type { CompanionSnapshot } from '../shared/companion/snapshot';
import {
  CELEBRATION_MS,
  CLOSED,
  NO_SNAPSHOT_MEMORY,
  judgeSnapshot,
  lifeDelayed,
  newLife,
  openedBySnapshot,
  pointerEntered,
  pointerLeft,
  pointerMoved,
  togglePin,
} from './zukiRules';
import type { FullscreenState } from '../shared/host';
import type { CardState, SnapshotMemory } from './zukiRules';

export interface ZukiState {
  /** The main window's last snapshot; none before the first and while the data is closed. */
  snapshot: CompanionSnapshot | null;
  card: CardState;
  /** When the celebration of the last day completion ends, while one runs. */
  celebrationEndsAtMs: number | null;
  fullscreen: FullscreenState;
  /** The nudge answered here: it goes at once, before the main window's next snapshot. */
  answered: string | null;
  /** The pointer is over the character. */
  hover: boolean;
  /** The pointer is inside the window. */
  pointerInside: boolean;
  /** The user's data is closed: snapshots are ignored until it opens again. */
  domainClosed: boolean;
  memory: SnapshotMemory;
  /** The focus-card setting of the last snapshot taken; on before the first. */
  opensOnHover: boolean;
  /** Since when a drag holds the window; the card's life stands still meanwhile. */
  dragSinceMs: number | null;
}

export const INITIAL_ZUKI_STATE: ZukiState = {
  snapshot: null,
  card: CLOSED,
  celebrationEndsAtMs: null,
  fullscreen: { fullscreen: false, monitor: null },
  answered: null,
  hover: false,
  pointerInside: false,
  domainClosed: false,
  memory: NO_SNAPSHOT_MEMORY,
  opensOnHover: true,
  dragSinceMs: null,
};

export type ZukiAction =
  | { type: 'snapshot'; snapshot: CompanionSnapshot; nowMs: number }
  | { type: 'domainOpened' }
  | { type: 'domainClosed' }
  /** The host asks for the card (the shortcut, the tray): it opens pinned. */
  | { type: 'openCard'; nowMs: number }
  /** The window or the page was hidden, or a snooze was chosen on the card. */
  | { type: 'closeCard' }
  /** The life of `card` ran out; a card that changed since lives on. */
  | { type: 'cardExpired'; card: CardState }
  /** The celebration that was to end at `endsAtMs` is over; a later one goes on. */
  | { type: 'celebrationOver'; endsAtMs: number }
  | { type: 'fullscreen'; fullscreen: FullscreenState }
  | { type: 'pointerEntered'; nowMs: number }
  | { type: 'pointerMoved'; nowMs: number }
  | { type: 'pointerLeft'; nowMs: number }
  | { type: 'characterEntered'; nowMs: number }
  | { type: 'characterLeft' }
  /** A click, Enter or Space on the character. */
  | { type: 'pin'; nowMs: number }
  | { type: 'nudgeAnswered'; id: string }
  /** A drag began: the window manager moves the window until it comes to rest. */
  | { type: 'dragStarted'; nowMs: number }
  | { type: 'dragEnded'; nowMs: number };

/**
 * The state with `changes`; the same state when they change nothing, so that a pointer move
 * that changes nothing does not draw the window again.
 */
function patch(state: ZukiState, changes: Partial<ZukiState>): ZukiState {
  const keys = Object.keys(changes) as Array<keyof ZukiState>;
  return keys.every((key) => changes[key] === state[key]) ? state : { ...state, ...changes };
}

export function zukiReducer(state: ZukiState, action: ZukiAction): ZukiState {
  switch (action.type) {
    case 'snapshot': {
      if (state.domainClosed) return state;
      const { snapshot, nowMs } = action;
      const verdict = judgeSnapshot(state.memory, snapshot);
      return {
        ...state,
        snapshot,
        memory: verdict.memory,
        opensOnHover: snapshot.settings.showFocusCard,
        celebrationEndsAtMs: verdict.dayCompleted
          ? nowMs + CELEBRATION_MS
          : state.celebrationEndsAtMs,
        card: verdict.opensCard
          ? openedBySnapshot(state.card, nowMs, state.pointerInside)
          : state.card,
      };
    }
    case 'domainOpened':
      return patch(state, { domainClosed: false });
    case 'domainClosed':
      return patch(state, {
        domainClosed: true,
        memory: NO_SNAPSHOT_MEMORY,
        card: CLOSED,
        snapshot: null,
      });
    case 'openCard':
      return patch(state, {
        card: { mode: 'pinned', life: newLife(action.nowMs, state.pointerInside) },
      });
    case 'closeCard':
      return patch(state, { card: CLOSED });
    case 'cardExpired':
      return action.card === state.card ? patch(state, { card: CLOSED }) : state;
    case 'celebrationOver':
      return state.celebrationEndsAtMs === action.endsAtMs
        ? patch(state, { celebrationEndsAtMs: null })
        : state;
    case 'fullscreen':
      return patch(state, { fullscreen: action.fullscreen });
    case 'pointerEntered':
      return patch(state, { pointerInside: true, card: pointerEntered(state.card, action.nowMs) });
    case 'pointerMoved':
      return patch(state, { pointerInside: true, card: pointerMoved(state.card, action.nowMs) });
    case 'pointerLeft':
      return patch(state, {
        pointerInside: false,
        hover: false,
        card: pointerLeft(state.card, action.nowMs),
      });
    case 'characterEntered':
      return patch(state, {
        hover: true,
        card:
          state.opensOnHover && state.card.mode === 'closed'
            ? { mode: 'hover', life: newLife(action.nowMs, true) }
            : state.card,
      });
    case 'characterLeft':
      return patch(state, { hover: false });
    case 'pin':
      return patch(state, { card: togglePin(state.card, action.nowMs, state.pointerInside) });
    case 'nudgeAnswered':
      return patch(state, { answered: action.id });
    case 'dragStarted':
      return state.dragSinceMs === null ? patch(state, { dragSinceMs: action.nowMs }) : state;
    case 'dragEnded':
      if (state.dragSinceMs === null) return state;
      return patch(state, {
        dragSinceMs: null,
        card: lifeDelayed(state.card, action.nowMs - state.dragSinceMs),
      });
  }
}
