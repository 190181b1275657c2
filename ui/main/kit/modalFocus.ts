import { useEffect, useEffectEvent } from 'react';
import type { RefObject } from 'react';
import { focusFromKeyboard, focusIsLost } from './focus';

/*
 * Keyboard focus for dialogs: while one is open, Tab and Shift+Tab cycle through its controls,
 * the page behind it is inert (no focus, no clicks, hidden from assistive technology), and on
 * closing the focus returns to where it was. Elements marked with `STAYS_USABLE` (the title bar,
 * the notice) are left usable.
 */

/** The attribute of elements that stay usable while a dialog is open. */
export const STAYS_USABLE = 'data-stays-usable';

const TABBABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]',
  '[contenteditable="true"]',
]
  .map((selector) => `${selector}:not([tabindex="-1"])`)
  .join(',');

const FIELD = 'input:not([type="hidden"]), textarea, select';

/** The controls that Tab reaches inside `layer`, in document order. */
function tabbables(layer: HTMLElement): HTMLElement[] {
  return [...layer.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) =>
      !el.closest('[inert], [hidden]') &&
      (typeof el.checkVisibility !== 'function' || el.checkVisibility()),
  );
}

/**
 * How many open dialogs hold each element inert. An element stays inert while any dialog holds
 * it, so dialogs may close in any order; elements made inert by someone else are left alone.
 */
const inertHolds = new Map<Element, number>();

function holdInert(el: Element): boolean {
  const holds = inertHolds.get(el);
  if (holds !== undefined) {
    inertHolds.set(el, holds + 1);
    return true;
  }
  if (el.hasAttribute('inert')) return false;
  el.setAttribute('inert', '');
  inertHolds.set(el, 1);
  return true;
}

function releaseInert(el: Element): void {
  const holds = inertHolds.get(el) ?? 0;
  if (holds > 1) {
    inertHolds.set(el, holds - 1);
    return;
  }
  inertHolds.delete(el);
  el.removeAttribute('inert');
}

/** Makes everything but `layer`, its ancestors and the usable elements inert; returns the undo. */
function inertOutside(layer: HTMLElement): () => void {
  const held: Element[] = [];
  for (let node: Element = layer; node !== document.body && node.parentElement;) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.hasAttribute(STAYS_USABLE)) continue;
      if (holdInert(sibling)) held.push(sibling);
    }
    node = node.parentElement;
  }
  return () => held.forEach(releaseInert);
}

/** The open dialogs' layers, the newest last; only the newest moves the focus. */
const openLayers: HTMLElement[] = [];

function moveFocus(layer: HTMLElement, backwards: boolean): void {
  const items = tabbables(layer);
  const active = document.activeElement;
  const inside = active !== null && layer.contains(active);
  let next: HTMLElement | undefined;
  if (inside) {
    // By document position, so that it works also from an element Tab does not stop at.
    next = backwards
      ? items.findLast(
          (el) => active.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING,
        )
      : items.find((el) => active.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  }
  next ??= backwards ? items.at(-1) : items[0];
  if (next) focusFromKeyboard(next);
  else (layer.querySelector<HTMLElement>('[role="dialog"]') ?? layer).focus();
}

export interface ModalFocusOptions {
  /** The element to focus on opening; else the first field, else the dialog itself. */
  initialFocus?: RefObject<HTMLElement | null>;
  /** Escape anywhere in the window. */
  onEscape: () => void;
  /**
   * Where the focus goes on closing when what follows from closing has a control of its own
   * (read when the dialog has closed); else back to where it was before the dialog.
   */
  returnFocus?: () => HTMLElement | null;
}

/**
 * Holds the keyboard focus in the dialog whose outermost element (its backdrop) is `layer`, for as
 * long as the calling component is mounted.
 */
export function useModalFocus(
  layer: RefObject<HTMLElement | null>,
  { initialFocus, onEscape, returnFocus }: ModalFocusOptions,
): void {
  const escape = useEffectEvent(() => onEscape());
  const followingControl = useEffectEvent(() => returnFocus?.() ?? null);

  useEffect(() => {
    const root = layer.current;
    if (!root) return;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openLayers.push(root);
    const undoInert = inertOutside(root);

    const first =
      initialFocus?.current ??
      root.querySelector<HTMLElement>(FIELD) ??
      root.querySelector<HTMLElement>('[role="dialog"]');
    first?.focus();

    let closedByKey = false;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        closedByKey = true;
        escape();
        return;
      }
      if (event.key !== 'Tab' || openLayers.at(-1) !== root) return;
      event.preventDefault();
      moveFocus(root, event.shiftKey);
    };
    window.addEventListener('keydown', onKey);

    return () => {
      window.removeEventListener('keydown', onKey);
      openLayers.splice(openLayers.indexOf(root), 1);
      undoInert();
      // To what follows from closing, else back to where the user was, unless they have moved on
      // to something still on screen.
      const active = document.activeElement;
      if (!focusIsLost() && !(active && root.contains(active))) return;
      const target = followingControl() ?? (previous?.isConnected ? previous : null);
      if (!target) return;
      if (closedByKey) focusFromKeyboard(target);
      else target.focus();
    };
    // The initial focus is read once, when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [layer]);
}
