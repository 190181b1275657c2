import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { srgbStyles } from '../../tools/srgb-css/srgb-css.mjs';

// Builds the screenshot preview into build/ui-preview; see shoot.mjs.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  plugins: [react(), tailwindcss(), srgbStyles()],
  define: { __BUILD_TARGET__: JSON.stringify('x86_64-linux-gnu') },
  build: {
    outDir: fileURLToPath(new URL('../../build/ui-preview', import.meta.url)),
    emptyOutDir: true,
  },
});
