import { StrictMode } from 'react';
import { AppRoot } from './shell/AppRoot';

/** The main window's whole tree: what the page renders, and what the build renders in advance. */
export function MainRoot() {
  return (
    <StrictMode>
      <AppRoot />
    </StrictMode>
  );
}
