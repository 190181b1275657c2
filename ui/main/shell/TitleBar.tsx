import { Copy, Minus, Square, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { MouseEvent, ReactNode } from 'react';
import { companionStateLabels, RECOVERY_STATES } from '../../shared/companion/state';
import type { CompanionState } from '../../shared/companion/state';
import { currentWindow } from '../../shared/host';
import { holdRegistration } from '../hostEvents';
import { cx, PulseDot, STAYS_USABLE } from '../kit';

/** Elements marked with this attribute move the frameless window when dragged. */
const DRAG_REGION = 'data-drag-region';

function logFailure(what: string) {
  return (failure: unknown) => console.error('[window]', what, failure);
}

/** A press with the main button on a drag-region element itself (not on its children) drags. */
function startDragOnPress(event: MouseEvent<HTMLElement>) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  if (!event.target.hasAttribute(DRAG_REGION)) return;
  event.preventDefault();
  currentWindow.startDragging().catch(logFailure('drag'));
}

function WindowButton({
  label,
  onClick,
  close = false,
  children,
}: {
  label: string;
  onClick: () => void;
  close?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      // The ring is drawn inside: the buttons touch the window's top and right edges.
      className={cx(
        'flex h-8 w-[46px] items-center justify-center text-fg-muted transition-colors duration-150 focus-visible:-outline-offset-2',
        close ? 'hover:bg-danger-strong hover:text-white' : 'hover:bg-surface-mid hover:text-fg',
      )}
    >
      {children}
    </button>
  );
}

/** The frameless window's title bar: brand, the companion's state and the window buttons. */
export function TitleBar({ companionState }: { companionState: CompanionState }) {
  const focused = companionState === 'FOCUSING' || companionState === 'ENCOURAGEMENT';
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    let live = true;
    const read = () => {
      currentWindow.isMaximized().then((value) => {
        if (live) setMaximized(value);
      }, logFailure('maximized'));
    };
    read();
    const stop = holdRegistration('window://resized', currentWindow.onResized(read));
    return () => {
      live = false;
      stop();
    };
  }, []);

  const chipDot = focused
    ? 'focus'
    : RECOVERY_STATES.has(companionState)
      ? 'recovery'
      : 'fg-subtle';

  return (
    <header
      {...{ [DRAG_REGION]: '', [STAYS_USABLE]: '' }}
      onMouseDown={startDragOnPress}
      className="flex h-9 shrink-0 items-start justify-between border-b border-hairline bg-canvas pl-3"
    >
      {/* The group itself drags too, so that the gaps between its items do. */}
      <div {...{ [DRAG_REGION]: '' }} className="flex h-full min-w-0 items-center gap-2.5">
        <span
          aria-hidden
          className={cx('size-2.5 shrink-0 rounded-full', focused ? 'bg-focus' : 'bg-focus/60')}
        />
        <span {...{ [DRAG_REGION]: '' }} className="truncate text-sm font-semibold">
          <span {...{ [DRAG_REGION]: '' }} className="tracking-[0.05em] text-fg">
            TAVRIN
          </span>
          <span {...{ [DRAG_REGION]: '' }} className="ml-1.5 text-fg-muted">
            : Your Companion for Finally Locking In
          </span>
        </span>
        <span aria-hidden className="h-3 w-px shrink-0 bg-hairline" />
        <span
          {...{ [DRAG_REGION]: '' }}
          className="flex shrink-0 items-center gap-1.5 rounded-sm bg-surface-low px-2 py-0.5 font-mono text-[11px] text-fg-muted"
        >
          <PulseDot pulsing={focused} tone={chipDot} className="size-1.5 rounded-full" />
          <span {...{ [DRAG_REGION]: '' }}>Zuki: {companionStateLabels[companionState]}</span>
        </span>
      </div>
      <div className="flex shrink-0">
        <WindowButton
          label="Minimize"
          onClick={() => void currentWindow.minimize().catch(logFailure('minimize'))}
        >
          <Minus size={16} aria-hidden />
        </WindowButton>
        <WindowButton
          label={maximized ? 'Restore' : 'Maximize'}
          onClick={() => void currentWindow.toggleMaximize().catch(logFailure('maximize'))}
        >
          {maximized ? (
            <Copy size={13} className="-scale-x-100" aria-hidden />
          ) : (
            <Square size={13} aria-hidden />
          )}
        </WindowButton>
        <WindowButton
          label="Close"
          close
          onClick={() => void currentWindow.close().catch(logFailure('close'))}
        >
          <X size={16} aria-hidden />
        </WindowButton>
      </div>
    </header>
  );
}
