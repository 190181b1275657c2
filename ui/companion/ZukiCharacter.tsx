/*
 * The character column of the companion window: the sprite in its glow, the click-through badge
 * and the timer pill. A press on the character pins or unpins the card; one moved beyond a few
 * pixels drags the window instead, and the character is held until the window stops.
 */
import { MousePointerClick } from 'lucide-react';
import { useEffect, useRef } from 'react';
import type { KeyboardEvent, MouseEvent, PointerEvent } from 'react';
import type { CompanionSnapshot, SnapshotSettings } from '../shared/companion/snapshot';
import { CompanionSprite } from '../shared/companion/sprite';
import { spriteSizeForScale } from '../shared/companion/spriteSize';
import { companionStateLabels } from '../shared/companion/state';
import type { CompanionState } from '../shared/companion/state';
import type { NudgeKind } from '../shared/companion/settings';
import { cx } from '../shared/cx';
import { currentWindow } from '../shared/host';
import { logFailure } from '../shared/logFailure';
import { TimerPill } from './FocusCard';
import { DRAG_THRESHOLD } from './zukiRules';

const CHARACTER_COLUMN = 84;
/** The character's outline, in the canvas colour, so that it reads on any desktop. */
const OUTLINE_COLOUR = '#0f1117';

/** The width of the character column: the sprite, and room for the timer pill. */
export function characterColumn(scale: number, ratio: number): number {
  return Math.max(spriteSizeForScale(scale, ratio).css, CHARACTER_COLUMN);
}

/**
 * The glow behind the character: amber for a break that is over or a distraction. A soft disc
 * drawn as a radial gradient (a blurred disc costs a blur of the whole box on every frame).
 */
export function glowFor(displayed: CompanionState, nudgeShown: NudgeKind | null): string | null {
  if (nudgeShown === 'break_over' || displayed === 'DISTRACTED') return 'zuki-glow-recovery';
  if (displayed === 'COMPLETED' || displayed === 'ENCOURAGEMENT' || displayed === 'DAY_COMPLETED')
    return 'zuki-glow-focus';
  return null;
}

function ClickThroughBadge() {
  return (
    <div
      title="Click-through is on. Use the tray icon to turn it off."
      className="absolute -top-1 -left-1 flex size-5 items-center justify-center rounded-md border border-dashed border-hairline-strong bg-surface-high/90"
    >
      <MousePointerClick size={11} className="text-fg-subtle" aria-hidden />
    </div>
  );
}

export function ZukiCharacter({
  snapshot,
  settings,
  displayed,
  resting,
  glow,
  ratio,
  now,
  hover,
  held,
  pressed,
  setPressed,
  suppressed,
  clickThrough,
  onEnter,
  onLeave,
  onPin,
  startHold,
}: {
  snapshot: CompanionSnapshot | null;
  settings: SnapshotSettings;
  displayed: CompanionState;
  resting: boolean;
  glow: string | null;
  ratio: number;
  now: number;
  hover: boolean;
  held: boolean;
  /** The primary button is down on the character (no drag yet). */
  pressed: boolean;
  setPressed: (pressed: boolean) => void;
  suppressed: boolean;
  clickThrough: boolean;
  onEnter: () => void;
  onLeave: () => void;
  onPin: () => void;
  /** A drag began: the character is held while the window moves. */
  startHold: () => void;
}) {
  const dragStart = useRef<{ x: number; y: number } | null>(null);
  const scale = settings.scale;
  const s = spriteSizeForScale(scale, ratio).css;
  const label = `Zuki, ${resting ? 'resting' : companionStateLabels[displayed]}. Click for details, drag to move.`;

  const onDown = (e: PointerEvent | MouseEvent) => {
    if (e.button !== 0) return;
    dragStart.current = { x: e.screenX, y: e.screenY };
    setPressed(true);
  };
  // A press the view takes for the button still held (a release it never saw, as after a window
  // manager's move) comes without a pointerdown, only as a mousedown: it counts all the same.
  const onMouseDown = (e: MouseEvent) => {
    if (!dragStart.current) onDown(e);
  };
  const onMove = (e: PointerEvent) => {
    const start = dragStart.current;
    if (!start || (e.buttons & 1) === 0) return;
    if (Math.abs(e.screenX - start.x) + Math.abs(e.screenY - start.y) <= DRAG_THRESHOLD) return;
    dragStart.current = null;
    // The window manager takes the release: the hold lasts until the button is up and the
    // window still.
    setPressed(false);
    startHold();
    currentWindow.startDragging().catch(logFailure('zuki', 'drag'));
  };
  const onUp = () => {
    setPressed(false);
    if (!dragStart.current) return;
    dragStart.current = null;
    onPin();
  };
  // A release anywhere ends the press, also one off the character.
  useEffect(() => {
    if (!pressed) return;
    const release = () => setPressed(false);
    window.addEventListener('pointerup', release);
    window.addEventListener('blur', release);
    return () => {
      window.removeEventListener('pointerup', release);
      window.removeEventListener('blur', release);
    };
  }, [pressed, setPressed]);
  const onKey = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    onPin();
  };

  return (
    <div
      className="flex shrink-0 flex-col items-center"
      style={{ width: characterColumn(scale, ratio) }}
    >
      <div className="relative" style={{ width: s, height: s }}>
        {glow && <div aria-hidden className={cx('absolute -inset-[10%] rounded-full', glow)} />}
        <div
          role="button"
          tabIndex={0}
          aria-label={label}
          className={cx(
            'zuki-outline relative outline-offset-4',
            pressed || held ? 'cursor-grabbing' : 'cursor-grab',
          )}
          onPointerEnter={onEnter}
          onPointerLeave={onLeave}
          onPointerDown={onDown}
          onMouseDown={onMouseDown}
          onPointerMove={onMove}
          onPointerUp={onUp}
          onKeyDown={onKey}
        >
          <CompanionSprite
            state={displayed}
            scale={scale}
            companionId={snapshot ? settings.companionId : null}
            opacity={settings.opacity / 100}
            held={held}
            hover={hover}
            snoozed={resting}
            running={!suppressed}
            batterySaver={snapshot?.batterySaver ?? false}
            outline={OUTLINE_COLOUR}
          />
        </div>
        {clickThrough && <ClickThroughBadge />}
      </div>
      <TimerPill snapshot={snapshot} now={now} compact={scale === 2} />
    </div>
  );
}
