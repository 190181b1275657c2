// @vitest-environment node
/*
 * Builds the real pages and checks what the host embeds: the content policy has no script-src,
 * so a single inline script (from a plugin or a polyfill) would leave a window blank.
 */
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const root = fileURLToPath(new URL('..', import.meta.url));
let outDir = '';
let files: string[] = [];

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'quillet-dist-'));
  await build({
    root,
    configFile: join(root, 'vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  files = (await readdir(outDir, { recursive: true })).map((f) => f.replaceAll('\\', '/')).sort();
}, 120_000);

afterAll(async () => {
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

const one = (pattern: RegExp) => {
  const matches = files.filter((f) => pattern.test(f));
  expect(matches, String(pattern)).toHaveLength(1);
  return matches[0] as string;
};

describe('built pages', () => {
  it.each([
    ['index.html', 'TAVRIN', 'main'],
    ['zuki.html', 'Zuki', 'zuki'],
  ])('%s has the entry form the host serves', async (page, title, chunk) => {
    const html = await readFile(join(outDir, page), 'utf8');
    const doc = new JSDOM(html).window.document;
    const shared = one(/^assets\/shared-[\w-]{8}\.js$/);

    expect(doc.documentElement.lang).toBe('en');
    expect(doc.documentElement.className).toBe('dark');
    expect(doc.characterSet).toBe('UTF-8');
    expect(doc.querySelector('meta[name=viewport]')?.getAttribute('content')).toBe(
      'width=device-width, initial-scale=1.0',
    );
    expect(doc.title).toBe(title);

    const scripts = [...doc.querySelectorAll('script')];
    expect(scripts.map((s) => [s.type, s.getAttribute('src'), s.textContent])).toEqual([
      ['module', `/${one(new RegExp(`^assets/${chunk}-[\\w-]{8}\\.js$`))}`, ''],
    ]);
    expect(scripts[0]?.crossOrigin).toBe('');
    expect([...doc.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('href')])).toEqual([
      ['modulepreload', `/${shared}`],
      ['stylesheet', `/${one(new RegExp(`^assets/${chunk}-[\\w-]{8}\\.css$`))}`],
    ]);
    expect(doc.body.innerHTML.trim()).toBe('<div id="root"></div>');
    // No event-handler attributes either: they are inline script too.
    expect(html).not.toMatch(/\son\w+=/i);
  });

  it('ships the three variable fonts as files of their own', async () => {
    const fonts = files.filter((f) => f.endsWith('.woff2'));
    for (const family of ['inter', 'jetbrains-mono', 'plus-jakarta-sans']) {
      expect(fonts).toContainEqual(
        expect.stringMatching(new RegExp(`^assets/${family}-latin-wght-normal-[\\w-]{8}\\.woff2$`)),
      );
    }
    const css = await readFile(join(outDir, one(/^assets\/main-[\w-]{8}\.css$/)), 'utf8');
    expect(css).not.toContain('data:');
    expect(css).toContain('--font-display:"Plus Jakarta Sans Variable"');
  });

  it('refers only to its own origin', async () => {
    for (const file of files.filter((f) => /\.(html|css)$/.test(f))) {
      const text = await readFile(join(outDir, file), 'utf8');
      expect(text, file).not.toMatch(/(src|href)=["']?(https?:)?\/\//);
      expect(text, file).not.toMatch(/url\((["']?)(https?:)?\/\//);
    }
  });
});
