import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '../shared/host';
import '../shared/styles/zuki.css';
import { ZukiRoot } from './ZukiRoot';

const root = document.getElementById('root');
if (!root) throw new Error('zuki.html has no #root element');
createRoot(root).render(
  <StrictMode>
    <ZukiRoot />
  </StrictMode>,
);
