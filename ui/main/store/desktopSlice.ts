import type { StateCreator } from 'zustand';
import type { AppState, DesktopActions, DesktopFields } from './types';

/* The desktop flags the host reports; the shell's wiring keeps them up to date. */
export const createDesktopSlice: StateCreator<AppState, [], [], DesktopFields & DesktopActions> = (
  set,
  get,
) => ({
  fullscreen: false,
  batterySaver: false,

  setFullscreen: (fullscreen) => {
    if (get().fullscreen !== fullscreen) set({ fullscreen });
  },
  setBatterySaver: (batterySaver) => {
    if (get().batterySaver !== batterySaver) set({ batterySaver });
  },
});
