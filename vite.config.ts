import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

const TZ_TESTS = 'ui/**/*.tz.test.ts';
const TIME_ZONES = [
  'UTC',
  'Europe/Berlin',
  'America/New_York',
  'America/Santiago',
  'Asia/Beirut',
  'Pacific/Auckland',
];

export default defineConfig({
  base: '/',
  plugins: [react(), tailwindcss()],
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The content policy allows scripts only from the page's own origin: nothing may be inlined.
    // The preload polyfill would be an inline script; WebKitGTK supports module preload natively.
    modulePreload: { polyfill: false },
    // Every asset, fonts included, is a file of its own in the embedded asset table.
    assetsInlineLimit: 0,
    rolldownOptions: {
      // The keys name the windows' code chunks (main-*.js, zuki-*.js).
      input: { main: page('index.html'), zuki: page('zuki.html') },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        // Code that both windows load goes into one chunk, so each window fetches it once.
        codeSplitting: {
          groups: [{ name: 'shared', minShareCount: 2 }],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['ui/test-setup.ts'],
    restoreMocks: true,
    // The locale is pinned where texts depend on it; each project pins its zone.
    env: { LANG: 'en_US.UTF-8', LC_ALL: 'en_US.UTF-8' },
    projects: [
      {
        extends: true,
        test: {
          name: 'ui',
          include: ['ui/**/*.test.{ts,tsx}'],
          exclude: [TZ_TESTS],
          env: { TZ: 'Europe/Berlin' },
        },
      },
      // Date code runs once per zone: clock changes at 02:00 and at 00:00, both hemispheres.
      ...TIME_ZONES.map((zone) => ({
        extends: true as const,
        test: { name: `tz ${zone}`, include: [TZ_TESTS], env: { TZ: zone } },
      })),
    ],
  },
});
