import { act, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createAppStore } from '../store/appStore';
import type { Page } from '../store/shellSlice';
import { renderOn } from '../testing/storeTree';
import { PageSwitch, preloadPages } from './PageSwitch';

/** The page on a store as at page load. */
const render = (page: Page) => renderOn(createAppStore(), <PageSwitch page={page} />);

// The pages are modules of their own; these cases run in order on one module state.
describe('PageSwitch', () => {
  it('loads a page on its first visit, showing nothing meanwhile', async () => {
    // React's test mode retries a suspended view only for what its act() awaited.
    await act(async () => {
      const { container } = render('goals');
      expect(container.textContent).toBe('');
      await preloadPages();
    });
    expect(screen.getByRole('heading', { name: 'Monthly Goals' })).toBeDefined();
  });

  it.each<[Page, string]>([
    ['today', "Today's Focus Deck"],
    ['goals', 'Monthly Goals'],
    ['reflection', 'Wrap up your day'],
  ])('shows %s at once once the pages are loaded', async (page, heading) => {
    await act(() => preloadPages());
    render(page);
    // No suspension: the page is there in the first commit.
    expect(screen.getByRole('heading', { name: heading })).toBeDefined();
  });

  it('shows nothing for a name that is no page', () => {
    const { container } = render('elsewhere' as Page);
    expect(container.textContent).toBe('');
  });
});
