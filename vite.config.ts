import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { basename } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import type { Plugin, Rolldown } from 'vite';
import { srgbStyles } from './tools/srgb-css/srgb-css.mjs';
import type * as FirstScreenModule from './ui/main/firstScreen';
import { defineConfig } from 'vitest/config';

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

const EMPTY_ROOT = '<div id="root"></div>';

/** The Latin files of the three font families: every text of the first screen is in them. */
const FIRST_SCREEN_FONTS = /^assets\/(inter|jetbrains-mono|plus-jakarta-sans)-latin-wght-normal-/;

/**
 * The main window's first screen, painted before any script runs and in its own fonts.
 * - index.html's root holds the first screen, rendered at build time from the same components
 *   (ui/main/firstScreen.tsx); React hydrates it without a visible change.
 * - Its style sheet and the Latin font files come first in the head, so they arrive before the
 *   scripts and the screen is ready to paint before React starts.
 * - Text waits for its font instead of showing the fallback face first: the fonts come from the
 *   executable within milliseconds, so "block" hides text only for that long, while "swap" (the
 *   font packages' choice) painted every start and reload in the fallback face first.
 */
function firstScreen(): Plugin {
  let markup = '';
  return {
    name: 'quillet:first-screen',
    apply: 'build',
    async buildStart() {
      const { module } = await runnerImport<typeof FirstScreenModule>(
        page('ui/main/firstScreen.tsx'),
        { root: page('.'), configFile: false, logLevel: 'error' },
      );
      try {
        markup = module.renderFirstScreen();
      } catch (failure) {
        // Most often a hook with no server snapshot (useSyncExternalStore's third argument).
        throw new Error(`the main window's first screen could not be rendered for index.html`, {
          cause: failure,
        });
      }
    },
    transformIndexHtml: {
      order: 'post',
      handler(html, { filename, bundle }) {
        if (basename(filename) !== 'index.html') return html;
        if (!html.includes(EMPTY_ROOT)) throw new Error('index.html has no empty #root element');
        const sheet = /\n\s*<link rel="stylesheet"[^>]*>/.exec(html);
        const script = /\n(\s*)<script type="module"/.exec(html);
        if (!sheet || !script) throw new Error('index.html has no style sheet or module script');
        const fonts = Object.keys(bundle ?? {})
          .filter((name) => FIRST_SCREEN_FONTS.test(name))
          .sort()
          .map(
            (name) =>
              `\n${script[1]}<link rel="preload" href="/${name}" as="font" type="font/woff2" crossorigin>`,
          );
        return html
          .replace(sheet[0], '')
          .replace(script[0], `${sheet[0]}${fonts.join('')}${script[0]}`)
          .replace(EMPTY_ROOT, `<div id="root">${markup}</div>`);
      },
    },
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type === 'asset' && file.fileName.endsWith('.css')) {
          const css =
            typeof file.source === 'string' ? file.source : Buffer.from(file.source).toString();
          file.source = css.replace(/font-display:\s*swap/g, 'font-display:block');
        }
      }
    },
  };
}

const COMPANION_ENTRY = page('ui/companion/zuki.tsx');

/** Whether `entry` loads module `id` at start: `id` is `entry` or one of its static imports'. */
function importedStatically(id: string, entry: string, ctx: Rolldown.ChunkingContext): boolean {
  const seen = new Set([id]);
  const queue = [id];
  for (const current of queue) {
    if (current === entry) return true;
    for (const importer of ctx.getModuleInfo(current)?.importers ?? []) {
      if (!seen.has(importer)) {
        seen.add(importer);
        queue.push(importer);
      }
    }
  }
  return false;
}

const TZ_TESTS = 'ui/**/*.tz.test.ts';
const TIME_ZONES = [
  'UTC',
  'Europe/Berlin',
  'America/New_York',
  'America/Santiago',
  'Asia/Beirut',
  'Pacific/Auckland',
];

/**
 * The target the host is built for, shown in the gate's footer: the host is built on this machine
 * beside the pages, so it is this machine's architecture and system, in the compiler's spelling.
 */
function buildTarget(): string {
  const arch = ({ x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' } as Record<string, string>)[
    process.arch
  ];
  return `${arch ?? process.arch}-${process.platform === 'linux' ? 'linux-gnu' : process.platform}`;
}

export default defineConfig({
  base: '/',
  define: { __BUILD_TARGET__: JSON.stringify(buildTarget()) },
  plugins: [react(), tailwindcss(), firstScreen(), srgbStyles()],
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
      // Rendering the first screen in Node takes most of this small build, on purpose.
      checks: { bundlerTimings: false },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        // What both windows load at start goes into one chunk, which each window fetches once.
        // Only what the companion window loads counts: what the main window shares with its own
        // pages stays in its chunks, so the companion window loads only what it uses.
        codeSplitting: {
          groups: [
            {
              name: (id, ctx) => (importedStatically(id, COMPANION_ENTRY, ctx) ? 'shared' : null),
              minShareCount: 2,
              tags: ['$initial'],
            },
          ],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['ui/test-setup.ts'],
    restoreMocks: true,
    // Page tests drive real SQLite through the harness process; on a loaded machine one takes
    // several seconds. The limit only catches a test that hangs: speed goals live in bench/.
    testTimeout: 20_000,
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
