/*
 * Views under test on a store of the test's own: testing-library's render and renderHook inside
 * an AppStoreProvider, so each test's views read and change only the store it built.
 */
import { render, renderHook } from '@testing-library/react';
import type { RenderOptions } from '@testing-library/react';
import type { ReactElement, ReactNode } from 'react';
import { AppStoreProvider } from '../store/appStore';
import type { AppStore } from '../store/appStore';

function wrapperOf(store: AppStore) {
  return function StoreTree({ children }: { children?: ReactNode }) {
    return <AppStoreProvider store={store}>{children}</AppStoreProvider>;
  };
}

/** Renders `ui` on `store`. */
export function renderOn(store: AppStore, ui: ReactElement, options: RenderOptions = {}) {
  return render(ui, { ...options, wrapper: wrapperOf(store) });
}

/** Runs `hook` in a component on `store`. */
export function renderHookOn<T>(store: AppStore, hook: () => T) {
  return renderHook(hook, { wrapper: wrapperOf(store) });
}
