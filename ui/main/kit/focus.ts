/*
 * Where the keyboard focus goes when script moves it. WebKit draws no `:focus-visible` ring for a
 * script's focus after a mouse action, so a move made for the keyboard carries a mark that the
 * style sheet draws as the ring; and an action whose control leaves the screen hands the focus to
 * what follows from it, instead of letting it fall to the page.
 */

/** Names a control that focus is handed to after an action elsewhere (`focusWhenShown`). */
export const FOCUS_TARGET = 'data-focus-target';

/** Marks the control that script focused for the keyboard; the style sheet draws its ring. */
export const KEYBOARD_FOCUS = 'data-keyboard-focus';

/** Focuses `el` with its ring shown; the mark goes when it loses the focus. */
export function focusFromKeyboard(el: HTMLElement): void {
  el.setAttribute(KEYBOARD_FOCUS, '');
  el.addEventListener('blur', () => el.removeAttribute(KEYBOARD_FOCUS), { once: true });
  el.focus();
  if (document.activeElement !== el) el.removeAttribute(KEYBOARD_FOCUS);
}

/** Whether the focus is nowhere in particular: on the page itself, or gone with its control. */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}

/** A click made with Enter or Space carries no pointer position count. */
export const clickedByKeyboard = (event: { detail: number }) => event.detail === 0;

/**
 * After an action whose control went away, focuses what `find` returns once it is on screen
 * (within a few frames), unless the user has put the focus somewhere meanwhile.
 */
export function focusWhenShown(find: () => HTMLElement | null, byKeyboard: boolean): void {
  let frames = 0;
  const attempt = () => {
    if (!focusIsLost()) return;
    const target = find();
    if (target) {
      if (byKeyboard) focusFromKeyboard(target);
      else target.focus();
    } else if (frames++ < 30) requestAnimationFrame(attempt);
  };
  requestAnimationFrame(attempt);
}
