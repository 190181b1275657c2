/*
 * The companion window's rules without React: when the focus card opens and how long it lives,
 * which snapshots are taken and what they open, when the window asks to be hidden for a
 * full-screen application, and which nudge the bubble shows. zukiReducer applies them to the
 * window's state; ZukiRoot and its hooks wire them to events, timers and the host.
 */
import { isRecord } from '../shared/decode';
import type { Nudge } from '../shared/companion/nudges';
import { isNudgeLive } from '../shared/companion/nudges';
import { SNAPSHOT_VERSION } from '../shared/companion/snapshot';
import type { CompanionSnapshot } from '../shared/companion/snapshot';
import type { CompanionState } from '../shared/companion/state';
import type { FullscreenState } from '../shared/host';

/** A card opened while the pointer is outside the window closes this long after opening. */
export const CARD_OPEN_MS = 6000;
/** ... this long after the pointer left the window. */
export const CARD_LEAVE_MS = 1200;
/** ... this long after the last pointer activity inside the window. */
export const CARD_IDLE_MS = 10000;
/** Pointer moves inside the window refresh the card's life at most this often. */
export const CARD_REFRESH_MS = 1000;
/** Pointer travel (|Δx| + |Δy|, CSS pixels) beyond which a press on the character drags. */
export const DRAG_THRESHOLD = 4;
/** The celebration after a day completion: the day-wrapped moment (4000 ms) and 1500 more. */
export const CELEBRATION_MS = 5500;

export type CardMode = 'closed' | 'auto' | 'hover' | 'pinned';

export interface CardLife {
  pointerInside: boolean;
  lastPointerMs: number;
  closeAtMs: number;
}

export type CardState = { mode: 'closed' } | { mode: Exclude<CardMode, 'closed'>; life: CardLife };

export const CLOSED: CardState = { mode: 'closed' };

export function newLife(nowMs: number, pointerInside: boolean): CardLife {
  return { pointerInside, lastPointerMs: nowMs, closeAtMs: nowMs + CARD_OPEN_MS };
}

export function cardDeadline(life: CardLife): number {
  return life.pointerInside ? life.lastPointerMs + CARD_IDLE_MS : life.closeAtMs;
}

/** A snapshot that opens the card: a pinned card stays pinned; either way with a new life. */
export function openedBySnapshot(
  card: CardState,
  nowMs: number,
  pointerInside: boolean,
): CardState {
  return { mode: card.mode === 'pinned' ? 'pinned' : 'auto', life: newLife(nowMs, pointerInside) };
}

/** A click, Enter or Space on the character: a pinned card closes, any other becomes pinned. */
export function togglePin(card: CardState, nowMs: number, pointerInside: boolean): CardState {
  return card.mode === 'pinned' ? CLOSED : { mode: 'pinned', life: newLife(nowMs, pointerInside) };
}

export function pointerEntered(card: CardState, nowMs: number): CardState {
  if (card.mode === 'closed') return card;
  return { ...card, life: { ...card.life, pointerInside: true, lastPointerMs: nowMs } };
}

/** The same as entering, but at most once a second while the pointer is known to be inside. */
export function pointerMoved(card: CardState, nowMs: number): CardState {
  if (card.mode === 'closed') return card;
  const { life } = card;
  if (life.pointerInside && nowMs - life.lastPointerMs < CARD_REFRESH_MS) return card;
  return pointerEntered(card, nowMs);
}

export function pointerLeft(card: CardState, nowMs: number): CardState {
  if (card.mode === 'closed') return card;
  return {
    ...card,
    life: { ...card.life, pointerInside: false, closeAtMs: nowMs + CARD_LEAVE_MS },
  };
}

/** The card's life moved on by `ms`: the time it stood still (a drag held the window). */
export function lifeDelayed(card: CardState, ms: number): CardState {
  if (card.mode === 'closed' || ms <= 0) return card;
  const { life } = card;
  return {
    ...card,
    life: { ...life, lastPointerMs: life.lastPointerMs + ms, closeAtMs: life.closeAtMs + ms },
  };
}

/** What the window remembers of the snapshots it took. */
export interface SnapshotMemory {
  lastState: CompanionState | null;
  lastDayCompletion: number | null;
}

export const NO_SNAPSHOT_MEMORY: SnapshotMemory = { lastState: null, lastDayCompletion: null };

export interface SnapshotVerdict {
  memory: SnapshotMemory;
  /** A new day completion: celebrate and open the card. */
  dayCompleted: boolean;
  /** Open the card (a new prompt, a day completion, or a state change with the card setting). */
  opensCard: boolean;
}

/** A snapshot of the version this window draws; anything else from another window is ignored. */
export function asSnapshot(payload: unknown): CompanionSnapshot | null {
  if (!isRecord(payload) || payload.version !== SNAPSHOT_VERSION) return null;
  if (typeof payload.state !== 'string' || !isRecord(payload.settings)) return null;
  return payload as unknown as CompanionSnapshot;
}

export function judgeSnapshot(
  memory: SnapshotMemory,
  snapshot: CompanionSnapshot,
): SnapshotVerdict {
  const first = memory.lastState === null;
  const newPrompt = snapshot.prompt !== null && (first || snapshot.state !== memory.lastState);
  // The first snapshot's completion happened before this window looked: no celebration.
  const dayCompleted =
    snapshot.dayCompletedAtMs !== null &&
    snapshot.dayCompletedAtMs !== memory.lastDayCompletion &&
    !first;
  const stateChanged = !first && snapshot.state !== memory.lastState;
  return {
    memory: { lastState: snapshot.state, lastDayCompletion: snapshot.dayCompletedAtMs },
    dayCompleted,
    opensCard: newPrompt || dayCompleted || (stateChanged && snapshot.settings.showFocusCard),
  };
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Rectangles that only touch do not overlap. */
export function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/**
 * Whether the window asks to be hidden: always before the first snapshot (`autoHide` null);
 * with one, while auto-hide is on and a full-screen application covers the window's monitor
 * (any monitor, when the host cannot say which). `windowRect` is read only when it matters.
 */
export async function computeSuppressed(
  autoHide: boolean | null,
  fullscreen: FullscreenState,
  windowRect: () => Promise<Rect>,
): Promise<boolean> {
  if (autoHide === null) return true;
  if (!autoHide || !fullscreen.fullscreen) return false;
  if (fullscreen.monitor === null) return true;
  return overlaps(await windowRect(), fullscreen.monitor);
}

/** The nudge the bubble shows, or none. */
export function shownNudge(
  snapshot: Pick<CompanionSnapshot, 'nudge' | 'settings'> | null,
  nowMs: number,
  answeredId: string | null,
  cardShown: boolean,
): Nudge | null {
  const nudge = snapshot?.nudge ?? null;
  if (!nudge || !isNudgeLive(nudge, nowMs) || nudge.id === answeredId) return null;
  if (snapshot!.settings.clickThrough || cardShown) return null;
  return nudge;
}
