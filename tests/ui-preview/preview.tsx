/*
 * A preview of the main window for screenshots: the real root view on a fake host, one scene
 * per `?scene=` value. Built on its own (never part of the application's bundle).
 */
import { HostError } from '../../ui/shared/host';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { installFakeHost } from '../../ui/shared/host/testing';
import '../../ui/shared/styles/main.css';
import { AppRoot } from '../../ui/main/shell/AppRoot';
import { AppStoreProvider, createAppStore } from '../../ui/main/store';
import type { OpenDatabase, Page, StoreDb } from '../../ui/main/store';
import { COMPANION_SCENES, applyCompanionScene, companionMonitors } from './companionScenes';
import { SidebarStates } from './sidebarScenes';
import { applyGoalScene } from './goalScenes';
import { applyReviewScene } from './reviewScenes';
import { FrameGrid, StateBoard } from './spriteScenes';
import { applyTodayScene } from './todayScenes';

const scene = new URLSearchParams(location.search).get('scene') ?? 'gate';

// `&still`: the page asks for reduced motion, so its sprites hold a clip's first frame and its
// dots hold still, and shots taken at different moments show the same frame.
if (new URLSearchParams(location.search).has('still')) {
  const matchMedia = window.matchMedia.bind(window);
  window.matchMedia = (query: string) =>
    query === '(prefers-reduced-motion: reduce)'
      ? matchMedia('(prefers-reduced-motion: no-preference), (prefers-reduced-motion: reduce)')
      : matchMedia(query);
}

const user = {
  id: '0b6f5f3e-4c1d-4a6e-9a53-2f7d1c8e9b10',
  email: 'mara.lindqvist@example.com',
  displayName: 'Mara Lindqvist',
};

const signedOut = { state: 'signed_out', user: null, error: null };
const authFor: Record<string, unknown> = {
  gate: signedOut,
  'buttons-focus': signedOut,
  pending: { state: 'signing_in', user: null, error: null },
  failure: { state: 'auth_error', user: null, error: 'timeout' },
  'failure-clock': { state: 'auth_error', user: null, error: 'clock' },
  'failure-disk': { state: 'auth_error', user: null, error: 'disk_full' },
  'offline-clock': { state: 'offline_authenticated', user, error: 'clock' },
  starting: { state: 'checking', user: null, error: null },
};

const emptyDb: StoreDb = {
  execute: () => Promise.resolve({ rowsAffected: 0 }),
  select: () => Promise.resolve([]),
  transaction: () => Promise.resolve([]),
};

const store = createAppStore();

const openDatabase: OpenDatabase = () => {
  if (scene === 'loading') return new Promise<StoreDb>(() => {});
  if (scene.startsWith('error')) {
    return Promise.reject(new HostError('database_owner_mismatch', 'database_owner_mismatch'));
  }
  return Promise.resolve(emptyDb);
};

const pageFor: Record<string, Page> = {
  account: 'settings',
  signout: 'settings',
  'dialog-focus': 'settings',
  'error-settings': 'settings',
  goals: 'goals',
  ...Object.fromEntries(COMPANION_SCENES.map((s) => [s, 'companion' as const])),
};
store.setState({ page: pageFor[scene] ?? 'today' });
if (scene === 'notice' || scene === 'dialog-focus') {
  store.setState({
    notice: 'Something changed meanwhile — nothing was saved. Please try again.',
  });
}

installFakeHost({
  commands: {
    auth_status: () => authFor[scene] ?? { state: 'signed_in', user, error: null },
    auth_sign_in: () => null,
    auth_cancel_sign_in: () => null,
    auth_sign_out: () => null,
    get_zuki_visible: () => scene !== 'goals',
    set_zuki_visible: () => null,
    quit_app: () => null,
    'window:is_maximized': () => false,
    'window:minimize': () => null,
    'window:toggle_maximize': () => null,
    'window:close': () => null,
    'window:start_dragging': () => null,
    'window:available_monitors': companionMonitors,
    set_companion_shortcut: () => null,
  },
});

applyTodayScene(store, scene);
applyCompanionScene(store, scene);
applyGoalScene(store, scene);
applyReviewScene(store, scene);

const root = document.getElementById('root');
if (!root) throw new Error('no #root element');
const sceneViews: Record<string, () => React.JSX.Element> = {
  'sprite-frames': FrameGrid,
  'sprite-states': StateBoard,
  'sidebar-states': SidebarStates,
};
const View = sceneViews[scene] ?? (() => <AppRoot openDatabase={openDatabase} />);
createRoot(root).render(
  <StrictMode>
    <AppStoreProvider store={store}>
      <View />
    </AppStoreProvider>
  </StrictMode>,
);

/** Acts on the first button `find` picks once it is on screen; the page renders asynchronously. */
function onceShown(
  find: (button: HTMLButtonElement) => boolean,
  act: (b: HTMLButtonElement) => void,
) {
  const poll = setInterval(() => {
    const button = [...document.querySelectorAll('button')].find(find);
    if (!button) return;
    clearInterval(poll);
    act(button);
  }, 50);
}

// Keyboard focus on a navigation entry shows the focus ring.
if (scene === 'focus') {
  onceShown(
    (b) => b.closest('nav') !== null && b.getAttribute('aria-label') === 'Goals',
    (b) => b.focus(),
  );
}

// The dialog opens from its button; shoot.mjs then presses Tab in 'dialog-focus'.
if (scene === 'signout' || scene === 'dialog-focus') {
  onceShown(
    (b) => b.textContent === 'Sign out of Tavrin',
    (b) => b.click(),
  );
}
