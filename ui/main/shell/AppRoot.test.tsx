import { act, fireEvent, screen, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setStorageUser, userScopedKey } from '../../shared/companion/storageUser';
import { HostError } from '../../shared/host';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeCommands, FakeHost } from '../../shared/host/testing';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import type { OpenDatabase, LocalDb } from '../data';
import { MigrationError } from '../data';
import { deferred, makeDb } from '../testing/builders';
import { renderOn } from '../testing/storeTree';
import { AppRoot } from './AppRoot';
import { preloadPages } from './PageSwitch';
import { reloadPage } from './reload';

vi.mock('./reload', () => ({ reloadPage: vi.fn() }));

const USER = {
  id: '0b6f5f3e-4c1d-4a6e-9a53-2f7d1c8e9b10',
  email: 'mara@example.com',
  displayName: 'Mara Lindqvist',
};
const auth = (state: string, user: typeof USER | null = null, error: string | null = null) => ({
  state,
  user,
  error,
});
const signedIn = () => auth('signed_in', USER);

let host: FakeHost;
let app: AppStore;
let openDatabase: OpenDatabase;

function start(authStatus: unknown, commands: FakeCommands = {}) {
  host = installFakeHost({
    commands: {
      auth_status: () => authStatus,
      auth_sign_in: () => null,
      auth_cancel_sign_in: () => null,
      auth_sign_out: () => null,
      quit_app: () => null,
      keep_drafts: () => null,
      recover_drafts: () => [],
      get_zuki_visible: () => false,
      set_zuki_visible: () => null,
      'window:is_maximized': () => false,
      'window:minimize': () => null,
      'window:toggle_maximize': () => null,
      'window:close': () => null,
      'window:start_dragging': () => null,
      ...commands,
    },
  });
  return renderOn(
    app,
    <StrictMode>
      <AppRoot openDatabase={openDatabase} />
    </StrictMode>,
  );
}

/** Lets pending host answers and effects run. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

// The pages are loaded before any test: React's test mode would not show a page whose module
// arrives outside an awaited act().
beforeAll(() => preloadPages());

beforeEach(() => {
  app = createAppStore();
  setStorageUser(null);
  vi.mocked(reloadPage).mockReset();
  openDatabase = () => Promise.resolve(makeDb());
});

afterEach(() => host.uninstall());

describe('what the window shows', () => {
  it.each([
    ['signed_out', 'Sign in to continue'],
    ['signing_in', 'Opening Google in your browser…'],
    ['auth_error', 'Sign-in didn’t complete'],
  ])('%s shows the sign-in gate without the sidebar', async (state, heading) => {
    start(auth(state, null, state === 'auth_error' ? 'timeout' : null));
    expect(await screen.findByRole('heading', { name: heading })).toBeDefined();
    expect(screen.queryByRole('navigation', { name: 'Main' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Close' })).toBeDefined();
    // The code itself is never shown.
    expect(screen.queryByText(/timeout/)).toBeNull();
  });

  it.each([
    ['checking', 'Starting…'],
    ['signing_out', 'Signing out…'],
  ])('%s shows the shell with "%s"', async (state, text) => {
    start(auth(state));
    expect(await screen.findByText(text)).toBeDefined();
    expect(screen.getByRole('navigation', { name: 'Main' })).toBeDefined();
  });

  it('shows the title bar and sidebar with "Starting…" before the state is known', () => {
    start(new Promise(() => {}));
    expect(screen.getByText('Starting…')).toBeDefined();
    expect(screen.getByRole('navigation', { name: 'Main' })).toBeDefined();
    expect(screen.getByText('Zuki: Idle')).toBeDefined();
  });

  it('keeps "Starting…" when auth_status fails, until an event arrives', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    start(Promise.reject(new Error('bridge down')));
    await settle();
    expect(errors).toHaveBeenCalledWith(
      '[auth] status',
      expect.objectContaining({ message: 'bridge down' }),
    );
    expect(screen.getByText('Starting…')).toBeDefined();
    act(() => host.emitHostEvent('auth://state', auth('signed_out')));
    expect(await screen.findByRole('heading', { name: 'Sign in to continue' })).toBeDefined();
  });

  it('lets an event that arrives before the auth_status answer win', async () => {
    const answer = deferred<unknown>();
    start(answer.promise);
    await settle();
    act(() => host.emitHostEvent('auth://state', auth('signing_in')));
    answer.resolve(auth('signed_out'));
    await settle();
    expect(screen.getByRole('heading', { name: 'Opening Google in your browser…' })).toBeDefined();
  });

  it('opens the data once under strict double effects, then shows the page', async () => {
    const open = vi.fn((): Promise<LocalDb> => Promise.resolve(makeDb()));
    openDatabase = open;
    start(signedIn());
    expect(await screen.findByRole('heading', { name: "Today's Focus Deck" })).toBeDefined();
    expect(open).toHaveBeenCalledTimes(1);
    // Browser storage was scoped to the user before the data opened.
    expect(userScopedKey('companion.snooze.v1')).toBe(`companion.snooze.v1:${USER.id}`);
  });

  it('shows "Opening your local data…" while the data opens', async () => {
    openDatabase = () => new Promise(() => {});
    start(auth('offline_authenticated', USER));
    expect(await screen.findByText('Opening your local data…')).toBeDefined();
  });

  it.each<[string, Error, string]>([
    [
      'a file of another account',
      new HostError('database_owner_mismatch', 'database_owner_mismatch'),
      'This data file belongs to another account. Sign in with that account to open it.',
    ],
    [
      'a file that cannot be opened',
      new HostError('database_open_failed', 'database_open_failed'),
      "Your data file couldn't be opened. Check that its folder exists and can be written to.",
    ],
    [
      'a failed claim',
      new HostError('database_claim_failed', 'database_claim_failed'),
      "Your data file couldn't be set up for your account.",
    ],
    [
      'a failed backup before the migrations',
      new HostError('database_backup_failed', 'database_backup_failed'),
      "A backup of your data couldn't be made, so nothing was changed. Check that your disk has free space.",
    ],
    [
      'a signed-out host',
      new HostError('not_signed_in', 'not_signed_in'),
      "You're signed out. Sign in again to open your data.",
    ],
    [
      'a failed migration',
      new MigrationError(new HostError('statement 0: no such column: month', 'failed')),
      "Your data couldn't be updated for this version of the app. If it keeps failing, restart the app.",
    ],
  ])(
    'shows a failed opening (%s) in words, never its code, and stays so',
    async (_name, failure, words) => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      openDatabase = () => Promise.reject(failure);
      start(signedIn());
      expect(await screen.findByText(`Couldn't open local data: ${words}`)).toBeDefined();
      expect(screen.queryByText(/_failed|_mismatch|not_signed_in/)).toBeNull();
      act(() => host.emitHostEvent('auth://state', auth('offline_authenticated', USER)));
      await settle();
      expect(screen.getByText(`Couldn't open local data: ${words}`)).toBeDefined();
    },
  );

  it('offers a new page load and the account page with "Sign out" after a failed opening', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    openDatabase = () =>
      Promise.reject(new HostError('database_open_failed', 'database_open_failed'));
    start(signedIn());
    await screen.findByText(
      "Couldn't open local data: Your data file couldn't be opened. Check that its folder exists and can be written to.",
    );
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(reloadPage).toHaveBeenCalledTimes(1);

    const nav = screen.getByRole('navigation', { name: 'Main' });
    fireEvent.click(within(nav).getByRole('button', { name: 'Settings' }));
    expect(screen.getByRole('heading', { name: 'Mara Lindqvist' })).toBeDefined();
    expect(screen.queryByText(/Couldn't open local data/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Sign out of Tavrin' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    await settle();
    expect(host.calls('auth_sign_out')).toHaveLength(1);

    // The other pages need the data: they keep showing the failure.
    fireEvent.click(within(nav).getByRole('button', { name: 'Goals' }));
    expect(
      screen.getByText(
        "Couldn't open local data: Your data file couldn't be opened. Check that its folder exists and can be written to.",
      ),
    ).toBeDefined();
    expect(screen.queryByRole('heading', { name: 'Monthly Goals' })).toBeNull();
  });
});

describe('navigation', () => {
  it('offers the pages in order, marks the current one and has no Day Wrap entry', async () => {
    start(signedIn());
    await screen.findByRole('heading', { name: "Today's Focus Deck" });
    const nav = screen.getByRole('navigation', { name: 'Main' });
    const entries = within(nav).getAllByRole('button');
    expect(entries.map((b) => b.getAttribute('aria-label'))).toEqual([
      'Today',
      'Goals',
      'Reviews',
      'Companion',
      'Settings',
    ]);
    expect(entries.map((b) => b.title)).toEqual(entries.map((b) => b.getAttribute('aria-label')));
    expect(within(nav).getByRole('button', { name: 'Today' }).getAttribute('aria-current')).toBe(
      'page',
    );

    fireEvent.click(within(nav).getByRole('button', { name: 'Goals' }));
    expect(screen.getByRole('heading', { name: 'Monthly Goals' })).toBeDefined();
    expect(within(nav).getByRole('button', { name: 'Goals' }).getAttribute('aria-current')).toBe(
      'page',
    );
    expect(within(nav).getByRole('button', { name: 'Today' }).hasAttribute('aria-current')).toBe(
      false,
    );

    act(() => app.setState({ page: 'reflection' }));
    expect(screen.getByRole('heading', { name: 'Wrap up your day' })).toBeDefined();
  });
});

describe('leaving the authenticated states', () => {
  it('reloads the page when the user signs out', async () => {
    start(signedIn());
    await screen.findByRole('heading', { name: "Today's Focus Deck" });
    expect(reloadPage).not.toHaveBeenCalled();

    act(() => host.emitHostEvent('auth://state', auth('signing_out')));
    // The page stays under the closing overlay for its last render.
    expect(await screen.findByText('Closing Local Vault')).toBeDefined();
    expect(screen.getByRole('heading', { name: "Today's Focus Deck" })).toBeDefined();
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it('does not reload for changes between the authenticated states', async () => {
    start(signedIn());
    await screen.findByRole('heading', { name: "Today's Focus Deck" });
    act(() => host.emitHostEvent('auth://state', auth('offline_authenticated', USER)));
    await settle();
    expect(reloadPage).not.toHaveBeenCalled();
  });

  it('does not reload when the first state is not authenticated', async () => {
    start(auth('signed_out'));
    await screen.findByRole('heading', { name: 'Sign in to continue' });
    act(() => host.emitHostEvent('auth://state', auth('signing_in')));
    await settle();
    expect(reloadPage).not.toHaveBeenCalled();
  });
});

describe('quitting', () => {
  it('quits at once before the data is ready', async () => {
    openDatabase = () => new Promise(() => {});
    start(signedIn());
    await screen.findByText('Opening your local data…');
    act(() => host.emitHostEvent('app://quit-requested', null));
    await settle();
    expect(host.calls('quit_app')).toHaveLength(1);
  });

  it('hands the host a half-typed task before it quits, with exactly one listener', async () => {
    start(signedIn());
    const title = await screen.findByRole('textbox', { name: 'New task title' });
    fireEvent.change(title, { target: { value: 'Call the plum' } });
    act(() => host.emitHostEvent('app://quit-requested', null));
    await settle();
    const sent = host.invocations.map((i) => i.cmd).filter((cmd) => cmd !== 'update_tray');
    expect(sent.slice(-2)).toEqual(['keep_drafts', 'quit_app']);
    expect(host.calls('quit_app')).toHaveLength(1);
    expect(host.calls('keep_drafts').at(-1)?.drafts).toEqual([
      {
        key: 'task:today',
        subject: 'A new task, "Call the plum"',
        content: { title: 'Call the plum', estimate: '', important: false, goalId: '' },
      },
    ]);
  });

  it('a page that loads again finds the task typed before its web process ended', async () => {
    start(signedIn(), {
      recover_drafts: () => [
        {
          key: 'task:today',
          subject: 'A new task, "Call the plum"',
          content: { title: 'Call the plum', estimate: '15', important: true, goalId: '' },
        },
      ],
    });
    const title = await screen.findByRole('textbox', { name: 'New task title' });
    expect((title as HTMLInputElement).value).toBe('Call the plum');
    expect(screen.getByRole('textbox', { name: 'Estimated minutes' })).toHaveProperty(
      'value',
      '15',
    );
    expect(
      screen.getByText(/Kept from when the app last closed: A new task, "Call the plum"/),
    ).toBeDefined();
  });
});

describe('the sign-in gate', () => {
  it('signs in and cancels through the host, ignoring refusals', async () => {
    start(auth('signed_out'), {
      auth_sign_in: () => {
        throw new Error('sign_in_in_progress');
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: /Continue with Google/ }));
    await settle();
    expect(host.calls('auth_sign_in')).toHaveLength(1);
    expect(screen.getByRole('heading', { name: 'Sign in to continue' })).toBeDefined();

    act(() => host.emitHostEvent('auth://state', auth('signing_in')));
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel and return to sign in' }));
    await settle();
    expect(host.calls('auth_cancel_sign_in')).toHaveLength(1);
  });

  it('goes back to the options from a failure until a new failure arrives', async () => {
    start(auth('auth_error', null, 'browser'));
    fireEvent.click(await screen.findByRole('button', { name: 'Back to sign in options' }));
    expect(screen.getByRole('heading', { name: 'Sign in to continue' })).toBeDefined();

    fireEvent.click(screen.getByRole('button', { name: /Continue with Google/ }));
    act(() => host.emitHostEvent('auth://state', auth('signing_in')));
    act(() => host.emitHostEvent('auth://state', auth('auth_error', null, 'browser')));
    expect(await screen.findByRole('heading', { name: 'Sign-in didn’t complete' })).toBeDefined();
    fireEvent.click(screen.getByRole('button', { name: /Try again with Google/ }));
    await settle();
    expect(host.calls('auth_sign_in')).toHaveLength(2);
  });
});

describe('the notice', () => {
  it('shows one dismissible notice, replaced in place by a later one', async () => {
    start(signedIn());
    await screen.findByRole('heading', { name: "Today's Focus Deck" });
    expect(screen.queryByRole('status')).toBeNull();

    act(() => app.setState({ notice: 'Pick a mission first' }));
    expect(screen.getByRole('status').textContent).toContain('Pick a mission first');
    act(() => app.setState({ notice: 'Session changed elsewhere; reload and try again' }));
    expect(screen.getAllByRole('status')).toHaveLength(1);
    expect(screen.getByRole('status').textContent).toContain('Session changed elsewhere');

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('sits above the sign-out dialog and stays usable while it holds the page', async () => {
    start(signedIn());
    await screen.findByRole('heading', { name: "Today's Focus Deck" });
    act(() => app.setState({ page: 'settings', notice: 'Pick a mission first' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out of Tavrin' }));
    const dialog = screen.getByRole('dialog', { name: 'Sign out of Tavrin?' });

    const notice = screen.getByRole('status');
    const layer = (el: HTMLElement) => Number(getComputedStyle(el).zIndex);
    expect(layer(notice)).toBeGreaterThan(layer(dialog.parentElement as HTMLElement));
    expect(notice.closest('[inert]')).toBeNull();
    expect(screen.getByRole('button', { name: 'Close' }).closest('[inert]')).toBeNull();
    expect(screen.getByRole('navigation', { name: 'Main' }).closest('[inert]')).not.toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Sign out of Tavrin?' })).toBeDefined();
  });
});

describe('the title bar', () => {
  it('drives the window and follows its maximised state', async () => {
    let maximized = false;
    start(auth('signed_out'), { 'window:is_maximized': () => maximized });
    await screen.findByRole('heading', { name: 'Sign in to continue' });

    fireEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    fireEvent.click(screen.getByRole('button', { name: 'Maximize' }));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await settle();
    expect(host.invocations.map((i) => i.cmd)).toEqual(
      expect.arrayContaining(['window:minimize', 'window:toggle_maximize', 'window:close']),
    );

    maximized = true;
    act(() => host.emitHostEvent('window://resized', { width: 1920, height: 1080 }));
    expect(await screen.findByRole('button', { name: 'Restore' })).toBeDefined();
  });

  it('drags the window from its bar and name, not from its buttons', async () => {
    start(auth('signed_out'));
    await screen.findByRole('heading', { name: 'Sign in to continue' });
    const bar = screen.getByRole('banner');

    fireEvent.mouseDown(screen.getByRole('button', { name: 'Minimize' }), { button: 0 });
    fireEvent.mouseDown(bar, { button: 2 });
    await settle();
    expect(host.calls('window:start_dragging')).toHaveLength(0);

    fireEvent.mouseDown(bar, { button: 0 });
    fireEvent.mouseDown(within(bar).getByText('TAVRIN'), { button: 0 });
    fireEvent.mouseDown(within(bar).getByText('Zuki: Idle'), { button: 0 });
    await settle();
    expect(host.calls('window:start_dragging')).toHaveLength(3);
  });
});

describe('Zuki on desktop', () => {
  it('follows the host and asks for the opposite on a click', async () => {
    start(signedIn(), { get_zuki_visible: () => true });
    await screen.findByRole('heading', { name: "Today's Focus Deck" });
    const toggle = await screen.findByRole('button', { name: 'Hide Zuki on desktop' });
    expect(toggle.textContent).toContain('ON');

    fireEvent.click(toggle);
    await settle();
    expect(host.calls('set_zuki_visible')).toEqual([{ visible: false }]);

    act(() => host.emitHostEvent('zuki://visibility', false));
    expect(await screen.findByRole('button', { name: 'Show Zuki on desktop' })).toBeDefined();
  });
});
