import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import { accountInitials, authStatusText } from './authState';
import type { AuthState, AuthStatus, AuthUser } from './authState';
import { ClockNotice } from './ClockNotice';
import { SettingsPage } from './SettingsPage';
import { SignInGate } from './SignInGate';
import { AuthContext } from './useAuthStatus';

const makeUser = (overrides: Partial<AuthUser> = {}): AuthUser => ({
  id: '0b6f5f3e-4c1d-4a6e-9a53-2f7d1c8e9b10',
  email: 'mara@example.com',
  displayName: 'Mara Lindqvist',
  ...overrides,
});

let host: FakeHost | undefined;
afterEach(() => host?.uninstall());

describe('accountInitials', () => {
  it.each([
    ['the first letters of the first two words', '  ada   lovelace king ', 'x@y', 'AL'],
    ['one word', 'mara', null, 'M'],
    ['the email without a name', null, 'xavier@example.com', 'X'],
    ['the email when the name is blank', '   ', 'zoe@example.com', 'Z'],
    ['a character beyond the basic plane', '𝒜da Byron', null, '𝒜B'],
    ['neither', null, null, '?'],
  ])('takes %s', (_what, displayName, email, initials) => {
    expect(accountInitials(makeUser({ displayName, email }))).toBe(initials);
  });
});

describe('authStatusText', () => {
  it.each([
    [null, 'Starting…'],
    ['checking', 'Starting…'],
    ['signing_in', 'Finish signing in in your browser…'],
    ['signing_out', 'Signing out…'],
    ['auth_error', "Couldn't sign in."],
    ['signed_out', 'Sign in to continue.'],
  ])('%s reads %s', (state, text) => {
    const auth = state === null ? null : ({ state, user: null, error: null } as AuthState);
    expect(authStatusText(auth)).toBe(text);
  });
});

function renderSettings(auth: AuthState | null) {
  const view = render(
    <AuthContext.Provider value={auth}>
      <SettingsPage />
    </AuthContext.Provider>,
  );
  return {
    rerender: (next: AuthState | null) =>
      view.rerender(
        <AuthContext.Provider value={next}>
          <SettingsPage />
        </AuthContext.Provider>,
      ),
  };
}

const signedIn = (user: AuthUser): AuthState => ({ state: 'signed_in', user, error: null });

describe('the account page', () => {
  it.each([
    ['the display name', makeUser(), 'Mara Lindqvist'],
    ['the email without a name', makeUser({ displayName: null }), 'mara@example.com'],
    ['nothing with neither', makeUser({ displayName: null, email: null }), ''],
    ['the email when the name is empty', makeUser({ displayName: '' }), 'mara@example.com'],
    ['the email when the name is blank', makeUser({ displayName: ' \t ' }), 'mara@example.com'],
    ['the name without its outer spaces', makeUser({ displayName: ' Mara ' }), 'Mara'],
    ['nothing with an empty email', makeUser({ displayName: '', email: '' }), ''],
  ])('is headed by %s', (_what, user, name) => {
    renderSettings(signedIn(user));
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(name);
  });

  it('keeps showing the last user while signing out clears it', () => {
    const page = renderSettings(signedIn(makeUser()));
    page.rerender({ state: 'signing_out', user: null, error: null });
    expect(screen.getByRole('heading', { name: 'Mara Lindqvist' })).toBeDefined();
  });

  it('asks before signing out; Cancel has the focus and Escape cancels', () => {
    host = installFakeHost({ commands: { auth_sign_out: () => null } });
    renderSettings(signedIn(makeUser()));
    fireEvent.keyDown(window, { key: 'Escape' }); // nothing open: nothing happens

    fireEvent.click(screen.getByRole('button', { name: 'Sign out of Tavrin' }));
    const dialog = screen.getByRole('dialog', { name: 'Sign out of Tavrin?' });
    expect(dialog.textContent).toContain(
      'You are about to sign out of mara@example.com on this device.',
    );
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(host.calls('auth_sign_out')).toHaveLength(0);
  });

  it('holds the focus in the sign-out dialog and gives it back on Cancel', () => {
    renderSettings(signedIn(makeUser()));
    const opener = screen.getByRole('button', { name: 'Sign out of Tavrin' });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Sign out of Tavrin?' });
    const names: string[] = [];
    for (const shiftKey of [false, false, true, true]) {
      fireEvent.keyDown(document.activeElement as Element, { key: 'Tab', shiftKey });
      names.push(document.activeElement?.textContent ?? '');
    }
    expect(names).toEqual(['Sign out', 'Cancel', 'Sign out', 'Cancel']);
    expect(dialog.contains(document.activeElement)).toBe(true);
    // The account page behind it takes neither focus nor clicks.
    expect(screen.getByRole('navigation', { name: 'Settings' }).closest('[inert]')).not.toBeNull();
    expect(opener.closest('[inert]')).not.toBeNull();

    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
    expect(document.activeElement).toBe(opener);
  });

  it('says "your account" without an email', () => {
    renderSettings(signedIn(makeUser({ email: null })));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out of Tavrin' }));
    expect(screen.getByRole('dialog').textContent).toContain(
      'You are about to sign out of your account on this device.',
    );
  });

  it('signs out, and offers a retry when the host refuses', async () => {
    host = installFakeHost({
      commands: {
        auth_sign_out: () => {
          throw new Error('storage');
        },
      },
    });
    renderSettings(signedIn(makeUser()));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out of Tavrin' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Unable to complete remote sign-out handshake');

    host.setCommand('auth_sign_out', () => null);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: /Retry Revocation/ }));
      await Promise.resolve();
    });
    expect(host.calls('auth_sign_out')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('dismisses the refusal notice', async () => {
    host = installFakeHost({
      commands: {
        auth_sign_out: () => {
          throw new Error('storage');
        },
      },
    });
    renderSettings(signedIn(makeUser()));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out of Tavrin' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign out' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Dismiss Notice' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe("the gate's operating cycle", () => {
  it("colours each step's number and dot with its tone's token", () => {
    render(<SignInGate status={{ state: 'signed_out', user: null, error: null }} />);
    const steps = within(screen.getByRole('list')).getAllByRole('listitem');
    // The dot row follows the list; its first child is the dashed rule.
    const dots = [...(steps[0]?.parentElement?.nextElementSibling?.children ?? [])].slice(1);
    const colour = (el: Element | null | undefined, prefix: string) =>
      [...(el?.classList ?? [])].find((c) => c.startsWith(prefix) && !c.startsWith(`${prefix}[`));
    expect(
      steps.map((step, i) => [
        step.firstElementChild?.textContent,
        colour(step.firstElementChild, 'text-'),
        colour(dots[i], 'bg-'),
      ]),
    ).toEqual([
      ['01', 'text-fg-muted', 'bg-focus'],
      ['02', 'text-fg-muted', 'bg-fg-muted'],
      ['03', 'text-fg-muted', 'bg-fg-muted'],
      ['04', 'text-focus', 'bg-focus'],
      ['05', 'text-recovery', 'bg-recovery'],
      ['06', 'text-fg-muted', 'bg-fg-muted'],
    ]);
  });
});

describe('the failure view', () => {
  it.each<[string, string, 'clock' | 'disk' | 'browser']>([
    ['the clock when it failed the sign-in', 'clock', 'clock'],
    ['the disk when it kept the sign-in from being saved', 'disk_full', 'disk'],
    ['the browser for another storage failure', 'storage', 'browser'],
    ['the browser for a network failure', 'network', 'browser'],
    ['the browser for a time-out', 'timeout', 'browser'],
  ])('blames %s', (_what, error, cause) => {
    render(<SignInGate status={{ state: 'auth_error', user: null, error }} />);
    const shown = (text: string | RegExp) => screen.queryByText(text) !== null;
    expect({
      clock: shown(/clock looks wrong/) && shown('Check this computer’s clock'),
      disk: shown(/^Your disk is full/) && shown('Free some space on your disk'),
      browser: shown(/timed out or was closed/) && shown('No rush or penalty'),
    }).toEqual({ clock: cause === 'clock', disk: cause === 'disk', browser: cause === 'browser' });
    expect(screen.getByRole('button', { name: /Try again with Google/ })).toBeTruthy();
  });
});

describe('a clock that looks wrong', () => {
  const CLOCK = /clock looks wrong/;

  it.each<[AuthStatus, string | null, RegExp | null]>([
    ['signed_in', 'clock', /timed by it/],
    ['offline_authenticated', 'clock', /can’t reach your account/],
    ['signed_in', null, null],
    ['offline_authenticated', null, null],
    ['auth_error', 'clock', null],
  ])('the notice above the pages, %s with %s, reads %s', (state, error, consequence) => {
    const user = state === 'auth_error' ? null : makeUser();
    render(<ClockNotice auth={{ state, user, error }} />);
    const notice = screen.queryByRole('status');
    expect(notice !== null).toBe(consequence !== null);
    if (consequence) {
      expect(notice?.textContent).toMatch(CLOCK);
      expect(notice?.textContent).toMatch(/Set the right date and time/);
      expect(notice?.textContent).toMatch(consequence);
    }
  });
});
