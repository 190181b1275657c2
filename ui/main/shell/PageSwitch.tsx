import { Suspense, use } from 'react';
import type { ComponentType } from 'react';
import type { Page } from '../store/types';

interface LazyPage {
  /** Renders the page: at once once it has loaded, else after suspending until it has. */
  View: ComponentType;
  /** Starts loading the page's module, once. */
  preload: () => Promise<void>;
}

/**
 * A page whose module is loaded on first use. One that cannot be loaded (a broken build) shows
 * nothing until the window reloads, instead of taking the whole window down.
 */
function lazyPage(name: Page, load: () => Promise<ComponentType>): LazyPage {
  let Loaded: ComponentType | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (page) => {
        Loaded = page;
      },
      (failure: unknown) => {
        console.error('[app] page', name, failure);
        Loaded = () => null;
      },
    ));
  function View() {
    if (!Loaded) use(preload());
    return Loaded ? <Loaded /> : null;
  }
  return { View, preload };
}

/**
 * The pages, one entry each, each a module of its own: the sign-in gate loads none of them, and
 * `preloadPages` loads them all once a user is signed in.
 */
const PAGES: Record<Page, LazyPage> = {
  today: lazyPage('today', () => import('../today/TodayPage').then((m) => m.TodayPage)),
  goals: lazyPage('goals', () => import('../goals/GoalsPage').then((m) => m.GoalsPage)),
  reflection: lazyPage('reflection', () =>
    import('../dayWrap/DayWrapPage').then((m) => m.DayWrapPage),
  ),
  reviews: lazyPage('reviews', () => import('../reviews/ReviewsTab').then((m) => m.ReviewsTab)),
  companion: lazyPage('companion', () =>
    import('../companion/CompanionPage').then((m) => m.CompanionPage),
  ),
  settings: lazyPage('settings', () => import('../auth/SettingsPage').then((m) => m.SettingsPage)),
};

/** Loads every page; a signed-in user then never waits for one. Never rejects. */
export function preloadPages(): Promise<void> {
  return Promise.all(Object.values(PAGES).map((page) => page.preload())).then(() => undefined);
}

/** The page named by `page`; each visit mounts the page afresh. */
export function PageSwitch({ page }: { page: Page }) {
  if (!Object.hasOwn(PAGES, page)) return null;
  const { View } = PAGES[page];
  return (
    <Suspense fallback={null}>
      <View />
    </Suspense>
  );
}
