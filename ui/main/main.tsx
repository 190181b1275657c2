import { createRoot, hydrateRoot } from 'react-dom/client';
import '../shared/host';
import '../shared/styles/main.css';
import { openLocalDatabase } from './data';
import { MainRoot } from './MainRoot';
import { createAppStore } from './store/appStore';

// The page's one store: everything of the signed-in user lives in it until the page reloads.
const tree = <MainRoot store={createAppStore()} openDatabase={openLocalDatabase} />;

const root = document.getElementById('root');
if (!root) throw new Error('index.html has no #root element');
// A built page already shows the first screen (firstScreen.tsx): React takes its markup over in
// place. The development server serves the page without it.
if (root.hasChildNodes()) {
  hydrateRoot(root, tree);
} else {
  createRoot(root).render(tree);
}
