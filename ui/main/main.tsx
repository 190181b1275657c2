import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/host';
import '../shared/styles/main.css';

// A stand-in until the shell views exist.
function AppRoot() {
  return (
    <main className="flex h-full items-center justify-center bg-canvas">
      <h1 className="font-display text-2xl font-semibold tracking-wide text-fg">TAVRIN</h1>
    </main>
  );
}

const root = document.getElementById('root');
if (!root) throw new Error('index.html has no #root element');
createRoot(root).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
