import { Suspense, use } from 'react';
import type { ComponentType } from 'react';
import type { Page } from '../store/shellSlice';

/** A page's module as a dynamic import yields it: the page component is its default export. */
type PageModule = { default: ComponentType };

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
function lazyPage(name: Page, load: () => Promise<PageModule>): LazyPage {
  let Loaded: ComponentType | null = null;
  let pending: Promise<void> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (module) => {
        Loaded = module.default;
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
  today: lazyPage('today', () =>
    import('../today/TodayPage').then((m) => ({ default: m.TodayPage })),
  ),
  goals: lazyPage('goals', () =>
    import('../pages/GoalsPage').then((m) => ({ default: m.GoalsPage })),
  ),
  reflection: lazyPage('reflection', () =>
    import('../pages/DayWrapPage').then((m) => ({ default: m.DayWrapPage })),
  ),
  reviews: lazyPage('reviews', () =>
    import('../pages/ReviewsTab').then((m) => ({ default: m.ReviewsTab })),
  ),
  companion: lazyPage('companion', () =>
    import('../companion/CompanionPage').then((m) => ({ default: m.CompanionPage })),
  ),
  settings: lazyPage('settings', () =>
    import('../auth/SettingsPage').then((m) => ({ default: m.SettingsPage })),
  ),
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
