import type { StateCreator } from 'zustand';

/* The desktop flags the host reports; the shell's wiring keeps them up to date. */

/** What the host reports of the desktop. */
export interface DesktopFields {
  /** A full-screen application covers a monitor. */
  fullscreen: boolean;
  batterySaver: boolean;
}

/** The desktop flags, each set only when it changes. */
export interface DesktopActions {
  setFullscreen: (fullscreen: boolean) => void;
  setBatterySaver: (batterySaver: boolean) => void;
}

type DesktopState = DesktopFields & DesktopActions;

export const createDesktopSlice: StateCreator<DesktopState> = (set, get) => ({
  fullscreen: false,
  batterySaver: false,

  setFullscreen: (fullscreen) => {
    if (get().fullscreen !== fullscreen) set({ fullscreen });
  },
  setBatterySaver: (batterySaver) => {
    if (get().batterySaver !== batterySaver) set({ batterySaver });
  },
});
