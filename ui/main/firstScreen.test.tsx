import { act } from '@testing-library/react';
import { hydrateRoot } from 'react-dom/client';
import type { Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../shared/host/testing';
import type { FakeCommands, FakeHost } from '../shared/host/testing';
import { renderFirstScreen } from './firstScreen';
import { openLocalDatabase } from './data';
import { MainRoot } from './MainRoot';
import { createAppStore } from './store/appStore';

/*
 * The build writes renderFirstScreen() into index.html and the page hydrates it. Any difference
 * between that markup and React's first render in the window makes React throw the markup away
 * and draw the window again, and a first screen that drifts from the components shows stale
 * content until then.
 */

let host: FakeHost;
let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  host.uninstall();
  document.body.innerHTML = '';
});

/** The page as the build writes it, hydrated against a host that answers `commands`. */
async function hydrateFirstScreen(commands: FakeCommands) {
  host = installFakeHost({
    commands: {
      'window:is_maximized': () => false,
      quit_app: () => null,
      ...commands,
    },
  });
  const container = document.createElement('div');
  container.id = 'root';
  container.innerHTML = renderFirstScreen();
  document.body.append(container);
  // The markup as the document holds it once parsed.
  const parsed = container.innerHTML;
  const before = [...container.querySelectorAll('*')];
  const recoverable = vi.fn();
  await act(async () => {
    root = hydrateRoot(
      container,
      <MainRoot store={createAppStore()} openDatabase={openLocalDatabase} />,
      { onRecoverableError: recoverable },
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return { parsed, container, before, recoverable };
}

describe('the first screen written into index.html', () => {
  it('is the window before the authentication state is known', () => {
    host = installFakeHost();
    const container = document.createElement('div');
    container.innerHTML = renderFirstScreen();
    expect(container.querySelector('header')?.textContent).toContain('TAVRIN');
    expect(container.querySelector('nav[aria-label="Main"]')).not.toBeNull();
    expect(container.querySelector('main')?.textContent).toBe('Starting…');
  });

  it('is taken over by React in place, node for node', async () => {
    // The authentication state has not come yet: the window keeps its first screen.
    const { parsed, container, before, recoverable } = await hydrateFirstScreen({
      auth_status: () => new Promise(() => {}),
    });
    expect(recoverable).not.toHaveBeenCalled();
    expect(container.innerHTML).toBe(parsed);
    const after = [...container.querySelectorAll('*')];
    expect(after).toHaveLength(before.length);
    expect(after.every((node, i) => node === before[i])).toBe(true);
  });

  it('goes on to the sign-in gate once the state arrives', async () => {
    const { container, recoverable } = await hydrateFirstScreen({
      auth_status: () => ({ state: 'signed_out', user: null, error: null }),
    });
    expect(recoverable).not.toHaveBeenCalled();
    expect(container.textContent).toContain('Sign in to continue');
    expect(container.textContent).not.toContain('Starting…');
  });
});
