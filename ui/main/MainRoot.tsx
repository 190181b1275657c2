import { StrictMode } from 'react';
import { AppRoot } from './shell/AppRoot';
import { AppStoreProvider } from './store/appStore';
import type { AppStore } from './store/appStore';
import type { OpenDatabase } from './data';

/**
 * The main window's whole tree on `store`: what the page renders, and what the build renders in
 * advance.
 */
export function MainRoot({ store, openDatabase }: { store: AppStore; openDatabase: OpenDatabase }) {
  return (
    <StrictMode>
      <AppStoreProvider store={store}>
        <AppRoot openDatabase={openDatabase} />
      </AppStoreProvider>
    </StrictMode>
  );
}
