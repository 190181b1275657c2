/*
 * The stacking order of the main window's overlays, bottom to top, in one place so that a new
 * overlay is placed against the others rather than by a guessed number. The notice of a failed
 * operation sits above every dialog, so that the text stays readable and "Dismiss" reachable.
 */
export const LAYERS = {
  /** `Modal`: below the title bar, which stays usable. */
  dialog: 40,
  /** Full-window dialogs such as the sign-out confirmation. */
  windowDialog: 60,
  /** The overlay shown while the local data closes on sign-out. */
  closing: 70,
  notice: 80,
} as const;
