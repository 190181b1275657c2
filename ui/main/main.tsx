import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/host';
import '../shared/styles/main.css';
import { openLocalDatabase } from './data';
import { AppRoot } from './shell/AppRoot';
import { setDatabaseOpener } from './store';

setDatabaseOpener(openLocalDatabase);

const root = document.getElementById('root');
if (!root) throw new Error('index.html has no #root element');
createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
