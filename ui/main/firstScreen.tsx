/*
 * Build time only (vite.config.ts): the main window's first screen, the root view before the
 * authentication state is known, as static markup for index.html. The page then hydrates the
 * same tree (main.tsx), so the window paints before any script has loaded and nothing changes
 * when React takes over.
 */
import { renderToString } from 'react-dom/server';
import { openLocalDatabase } from './data';
import { MainRoot } from './MainRoot';
import { createAppStore } from './store/appStore';

export function renderFirstScreen(): string {
  return renderToString(<MainRoot store={createAppStore()} openDatabase={openLocalDatabase} />);
}
