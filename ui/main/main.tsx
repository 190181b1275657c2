import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/host';
import '../shared/styles/main.css';
import { AppRoot } from './shell/AppRoot';

const root = document.getElementById('root');
if (!root) throw new Error('index.html has no #root element');
createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
