// @vitest-environment node
/*
 * Builds the real pages and checks what the host embeds: the content policy has no script-src,
 * so a single inline script (from a plugin or a polyfill) would leave a window blank.
 */
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';
import { build } from 'vite';
import type { Rolldown } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

type RolldownOutput = Rolldown.RolldownOutput;
type OutputChunk = Rolldown.OutputChunk;

const root = fileURLToPath(new URL('..', import.meta.url));
let outDir = '';
let files: string[] = [];
let chunks: OutputChunk[] = [];

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'quillet-dist-'));
  const output = await build({
    root,
    configFile: join(root, 'vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  chunks = (Array.isArray(output) ? output : [output as RolldownOutput])
    .flatMap((o) => o.output)
    .filter((o): o is OutputChunk => o.type === 'chunk');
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
    const links = [...doc.querySelectorAll('link')].map((l) => [l.rel, l.getAttribute('href')]);
    expect(links.filter(([rel]) => rel !== 'preload')).toEqual(
      expect.arrayContaining([
        ['modulepreload', `/${shared}`],
        ['stylesheet', `/${one(new RegExp(`^assets/${chunk}-[\\w-]{8}\\.css$`))}`],
      ]),
    );
    expect(doc.body.children).toHaveLength(1);
    expect(doc.body.firstElementChild?.id).toBe('root');
    // No event-handler attributes either: they are inline script too.
    expect(html).not.toMatch(/\son\w+=/i);
  });

  it("shows the main window's first screen before any script runs", async () => {
    const doc = new JSDOM(await readFile(join(outDir, 'index.html'), 'utf8')).window.document;
    const root = doc.getElementById('root');
    expect(root?.querySelector('header')?.textContent).toContain('TAVRIN');
    expect(root?.querySelector('nav[aria-label="Main"]')).not.toBeNull();
    expect(root?.querySelector('main')?.textContent).toBe('Starting…');
    const zuki = new JSDOM(await readFile(join(outDir, 'zuki.html'), 'utf8')).window.document;
    expect(zuki.getElementById('root')?.innerHTML).toBe('');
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

  it('paints no text in a fallback face while the fonts load', async () => {
    for (const sheet of files.filter((f) => f.endsWith('.css'))) {
      const css = await readFile(join(outDir, sheet), 'utf8');
      const faces = css.match(/@font-face\{[^}]*\}/g) ?? [];
      expect(faces.length, sheet).toBeGreaterThan(0);
      for (const face of faces) expect(face, sheet).toContain('font-display:block');
    }
    // The first screen's style sheet and its three faces come before the scripts, so they
    // arrive first.
    const doc = new JSDOM(await readFile(join(outDir, 'index.html'), 'utf8')).window.document;
    const head = [...doc.head.querySelectorAll('link, script')].map((e) => [
      e.getAttribute('rel') ?? 'script',
      e.getAttribute('href') ?? e.getAttribute('src'),
      e.getAttribute('as'),
      e.getAttribute('crossorigin'),
    ]);
    const font = (family: string) =>
      `/${one(new RegExp(`^assets/${family}-latin-wght-normal-[\\w-]{8}\\.woff2$`))}`;
    expect(head.slice(0, 5)).toEqual([
      ['stylesheet', `/${one(/^assets\/main-[\w-]{8}\.css$/)}`, null, ''],
      ['preload', font('inter'), 'font', ''],
      ['preload', font('jetbrains-mono'), 'font', ''],
      ['preload', font('plus-jakarta-sans'), 'font', ''],
      ['script', `/${one(/^assets\/main-[\w-]{8}\.js$/)}`, null, ''],
    ]);
    // Then the chunks the script imports.
    expect(head.slice(5)).toContainEqual([
      'modulepreload',
      `/${one(/^assets\/shared-[\w-]{8}\.js$/)}`,
      null,
      '',
    ]);
    for (const [rel] of head.slice(5)) expect(rel).toBe('modulepreload');
  });

  it('loads no page before sign-in, and nothing of the main window in the companion window', () => {
    const chunk = (fileName: string) => {
      const found = chunks.find((c) => c.fileName === fileName);
      if (!found) throw new Error(`no chunk ${fileName}`);
      return found;
    };
    /** The modules a window loads at start: its chunk and what that imports statically. */
    const initialModules = (entry: string) => {
      const seen = new Set<string>();
      const modules = new Set<string>();
      const visit = (fileName: string) => {
        if (seen.has(fileName)) return;
        seen.add(fileName);
        const c = chunk(fileName);
        c.moduleIds.forEach((id) => modules.add(relative(root, id)));
        c.imports.forEach(visit);
      };
      visit(one(new RegExp(`^assets/${entry}-[\\w-]{8}\\.js$`)));
      return modules;
    };

    const zuki = [...initialModules('zuki')];
    expect(zuki.filter((id) => id.startsWith('ui/'))).not.toEqual([]);
    expect(zuki.filter((id) => id.startsWith('ui/main/'))).toEqual([]);

    // Every page is a chunk of its own that the main window imports when it is first shown.
    const main = initialModules('main');
    const pages = chunk(one(/^assets\/main-[\w-]{8}\.js$/)).dynamicImports.map(
      (fileName) => chunk(fileName).facadeModuleId,
    );
    expect(pages).toHaveLength(6);
    for (const page of pages) expect(main.has(relative(root, page ?? ''))).toBe(false);
  });

  it('refers only to its own origin', async () => {
    for (const file of files.filter((f) => /\.(html|css)$/.test(f))) {
      const text = await readFile(join(outDir, file), 'utf8');
      expect(text, file).not.toMatch(/(src|href)=["']?(https?:)?\/\//);
      expect(text, file).not.toMatch(/url\((["']?)(https?:)?\/\//);
    }
  });
});
