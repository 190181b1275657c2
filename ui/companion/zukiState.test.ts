// The companion window's state transitions, as one table.
import { describe, expect, it } from 'vitest';
import { makeSnapshot } from '../shared/companion/snapshotTesting';
import { CARD_LEAVE_MS, CARD_OPEN_MS, CELEBRATION_MS, newLife } from './zukiRules';
import type { CardLife, CardMode, CardState } from './zukiRules';
import { INITIAL_ZUKI_STATE, zukiReducer } from './zukiState';
import type { ZukiAction, ZukiState } from './zukiState';

const T = 1_000_000;
const at = (over: Partial<ZukiState> = {}): ZukiState => ({ ...INITIAL_ZUKI_STATE, ...over });

const away = makeSnapshot({ prompt: 'away', state: 'PAUSED' });
const idle = makeSnapshot();
const idleWithoutCard = makeSnapshot({ settings: { showFocusCard: false } });
const focusing = makeSnapshot({ state: 'FOCUSING' });
const completed = makeSnapshot({ dayCompletedAtMs: T - 5 });
const seen = (snapshot = idle) => ({
  snapshot,
  memory: { lastState: snapshot.state, lastDayCompletion: snapshot.dayCompletedAtMs },
});

const card = (mode: Exclude<CardMode, 'closed'>, life: CardLife): CardState => ({ mode, life });
const auto = (nowMs = T, inside = false) => card('auto', newLife(nowMs, inside));
const pinned = (nowMs = T, inside = false) => card('pinned', newLife(nowMs, inside));
const hover = (nowMs = T) => card('hover', newLife(nowMs, true));

const AUTO_AT_0 = auto(0);
const CELEBRATING = at({ celebrationEndsAtMs: T });

// Each row: the state before, the action, and the state after ('unchanged': the very same
// object, so that React draws nothing).
type Case = [string, ZukiState, ZukiAction, ZukiState | 'unchanged'];

describe('zukiReducer', () => {
  it.each<Case>([
    // Snapshots.
    [
      'a first snapshot with a prompt opens the card',
      at(),
      { type: 'snapshot', snapshot: away, nowMs: T },
      at({ ...seen(away), card: auto() }),
    ],
    [
      'the same state sent again opens nothing',
      at(seen(away)),
      { type: 'snapshot', snapshot: away, nowMs: T },
      at(seen(away)),
    ],
    [
      'the card opens where the pointer is',
      at({ pointerInside: true }),
      { type: 'snapshot', snapshot: away, nowMs: T },
      at({ ...seen(away), pointerInside: true, card: auto(T, true) }),
    ],
    [
      'a pinned card stays pinned, with a new life',
      at({ ...seen(), card: pinned(0) }),
      { type: 'snapshot', snapshot: away, nowMs: T },
      at({ ...seen(away), card: pinned() }),
    ],
    [
      'a state change opens the card with the card setting on',
      at(seen()),
      { type: 'snapshot', snapshot: focusing, nowMs: T },
      at({ ...seen(focusing), card: auto() }),
    ],
    [
      'a state change opens nothing with the setting off, and hovering stops opening it',
      at(seen(makeSnapshot({ state: 'FOCUSING', settings: { showFocusCard: false } }))),
      { type: 'snapshot', snapshot: idleWithoutCard, nowMs: T },
      at({ ...seen(idleWithoutCard), opensOnHover: false }),
    ],
    [
      'a day completion after the first snapshot celebrates and opens the card',
      at(seen()),
      { type: 'snapshot', snapshot: completed, nowMs: T },
      at({ ...seen(completed), card: auto(), celebrationEndsAtMs: T + CELEBRATION_MS }),
    ],
    [
      "the first snapshot's day completion happened before the window looked",
      at(),
      { type: 'snapshot', snapshot: completed, nowMs: T },
      at(seen(completed)),
    ],
    [
      'snapshots wait while the data is closed',
      at({ domainClosed: true }),
      { type: 'snapshot', snapshot: away, nowMs: T },
      'unchanged',
    ],

    // The data closing and opening.
    [
      'the data closing forgets the snapshot and closes the card',
      at({ ...seen(away), card: pinned(), answered: 'n1', celebrationEndsAtMs: T }),
      { type: 'domainClosed' },
      at({ domainClosed: true, answered: 'n1', celebrationEndsAtMs: T }),
    ],
    [
      'the data opening takes snapshots again',
      at({ domainClosed: true }),
      { type: 'domainOpened' },
      at(),
    ],
    ['the data opening again changes nothing', at(), { type: 'domainOpened' }, 'unchanged'],

    // The card's own events.
    [
      'the host opens the card pinned, where the pointer is',
      at({ pointerInside: true, card: auto(0) }),
      { type: 'openCard', nowMs: T },
      at({ pointerInside: true, card: pinned(T, true) }),
    ],
    ['closing closes', at({ card: hover() }), { type: 'closeCard' }, at()],
    ['closing a closed card changes nothing', at(), { type: 'closeCard' }, 'unchanged'],
    [
      'the card whose life ran out closes',
      at({ card: AUTO_AT_0 }),
      { type: 'cardExpired', card: AUTO_AT_0 },
      at(),
    ],
    [
      'a card that changed since lives on',
      at({ card: auto(T) }),
      { type: 'cardExpired', card: AUTO_AT_0 },
      'unchanged',
    ],
    [
      'the celebration ends at its time',
      CELEBRATING,
      { type: 'celebrationOver', endsAtMs: T },
      at(),
    ],
    [
      'a later celebration goes on',
      CELEBRATING,
      { type: 'celebrationOver', endsAtMs: T - 100 },
      'unchanged',
    ],

    // The pointer.
    [
      'entering the window marks the pointer inside and refreshes the card',
      at({ card: auto(0) }),
      { type: 'pointerEntered', nowMs: T },
      at({
        pointerInside: true,
        card: card('auto', { pointerInside: true, lastPointerMs: T, closeAtMs: CARD_OPEN_MS }),
      }),
    ],
    [
      'a move within a second of the last changes nothing',
      at({ pointerInside: true, card: auto(T, true) }),
      { type: 'pointerMoved', nowMs: T + 999 },
      'unchanged',
    ],
    [
      'a move without a card changes nothing while inside',
      at({ pointerInside: true }),
      { type: 'pointerMoved', nowMs: T },
      'unchanged',
    ],
    [
      'leaving the window ends the hover and gives the card a short life',
      at({ pointerInside: true, hover: true, card: auto(0, true) }),
      { type: 'pointerLeft', nowMs: T },
      at({
        card: card('auto', {
          pointerInside: false,
          lastPointerMs: 0,
          closeAtMs: T + CARD_LEAVE_MS,
        }),
      }),
    ],
    [
      'pointing at the character opens the hover card',
      at({ pointerInside: true }),
      { type: 'characterEntered', nowMs: T },
      at({ pointerInside: true, hover: true, card: hover() }),
    ],
    [
      'but not with the card setting off',
      at({ opensOnHover: false }),
      { type: 'characterEntered', nowMs: T },
      at({ opensOnHover: false, hover: true }),
    ],
    [
      'and an open card stays as it is',
      at({ card: AUTO_AT_0 }),
      { type: 'characterEntered', nowMs: T },
      at({ card: AUTO_AT_0, hover: true }),
    ],
    ['leaving the character ends the hover', at({ hover: true }), { type: 'characterLeft' }, at()],
    [
      'a click pins an open card',
      at({ card: auto(0) }),
      { type: 'pin', nowMs: T },
      at({ card: pinned() }),
    ],
    [
      'a click on a pinned card closes it',
      at({ card: pinned(0) }),
      { type: 'pin', nowMs: T },
      at(),
    ],
    [
      'a nudge answered here goes at once',
      at(),
      { type: 'nudgeAnswered', id: 'mission_reminder-1' },
      at({ answered: 'mission_reminder-1' }),
    ],
  ])('%s', (_, before, action, after) => {
    const next = zukiReducer(before, action);
    if (after === 'unchanged') expect(next).toBe(before);
    else expect(next).toEqual(after);
  });
});
