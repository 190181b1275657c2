// The style sheets in colours that both of WebKit's drawing paths draw. Without compositing,
// WebKitGTK leaves out fills written in a colour space other than sRGB (`color-mix(in oklab, …)`,
// `oklab()`, `oklch()`, gradients interpolated in lab) and draws no backdrop filter, so the
// dimmed backdrop of a dialog would vanish on a machine without a GPU. Tailwind writes every
// opacity modifier as an sRGB value first and repeats it as `color-mix()` inside
// `@supports (color: color-mix(…))`; dropping those repeats leaves the sRGB value alone.
//
//   srgbStyles()                 the Vite plugin: rewrites each built style sheet and fails the
//                                build when a value outside sRGB or a backdrop filter is left
//   node tools/srgb-css/srgb-css.mjs DIR|FILE...
//                                checks built style sheets (every .css below a folder)

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { transform } from 'lightningcss';

/** What is outside sRGB, or not drawn without compositing, and what to write instead. */
const FORBIDDEN = [
  { what: 'color-mix()', pattern: /color-mix\(/gi, instead: 'an sRGB colour with alpha' },
  {
    what: 'a lab, lch, oklab or oklch colour',
    pattern: /\b(?:ok)?l(?:ab|ch)\(/gi,
    instead: 'an sRGB colour',
  },
  {
    what: 'an interpolation in lab, lch, oklab or oklch',
    // color-mix() names its space the same way; it is reported as itself.
    pattern: /(?<!color-mix\(\s*)\bin\s+(?:ok)?l(?:ab|ch)\b/gi,
    instead: 'sRGB interpolation (the default)',
  },
  { what: 'a color() value', pattern: /\bcolor\(/gi, instead: 'an sRGB colour' },
  {
    what: 'a backdrop filter',
    pattern: /(?<![\w-])(?:-webkit-)?backdrop-filter\s*:\s*(?!none\s*[;}!])/gi,
    instead: 'a plain fill that dims as much',
  },
];

/** Whether an @supports condition asks for a colour form beyond sRGB. */
function testsWideColour(condition) {
  const text = JSON.stringify(condition);
  return FORBIDDEN.slice(0, 4).some(({ pattern }) => new RegExp(pattern.source, 'i').test(text));
}

/**
 * The style sheet without the rules that only repeat a colour in a form beyond sRGB: each
 * `@supports` block that tests for such a form goes, with everything in it.
 */
export function srgbOnly(css, filename = 'style.css') {
  const { code } = transform({
    filename,
    code: Buffer.from(css),
    minify: true,
    visitor: {
      Rule: {
        supports(rule) {
          return testsWideColour(rule.value.condition) ? [] : undefined;
        },
      },
    },
  });
  return code.toString();
}

/** Each value in `css` that a page drawn without compositing would leave out or draw otherwise. */
export function nonSrgbValues(css) {
  const found = [];
  for (const { what, pattern, instead } of FORBIDDEN) {
    for (const match of css.matchAll(pattern)) {
      const at = match.index;
      const context = css.slice(Math.max(0, at - 60), at + 60).replace(/\s+/g, ' ');
      found.push({ what, instead, at, context });
    }
  }
  return found.sort((a, b) => a.at - b.at);
}

/** The lines that name each finding in `file`. */
export function describe(file, found) {
  return found.map(
    ({ what, instead, context }) => `${file}: ${what} (use ${instead}) in …${context}…`,
  );
}

/** The Vite plugin: each built style sheet in sRGB, or the build fails naming what is left. */
export function srgbStyles() {
  return {
    name: 'quillet:srgb-styles',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== 'asset' || !file.fileName.endsWith('.css')) continue;
        const css =
          typeof file.source === 'string' ? file.source : Buffer.from(file.source).toString();
        file.source = srgbOnly(css, file.fileName);
        const found = nonSrgbValues(file.source);
        if (found.length > 0) this.error(describe(file.fileName, found).join('\n'));
      }
    },
  };
}

function cssFiles(path) {
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path, { recursive: true })
    .filter((name) => name.endsWith('.css'))
    .sort()
    .map((name) => join(path, name));
}

if (process.argv[1] === new URL(import.meta.url).pathname) {
  const paths = process.argv.slice(2);
  if (paths.length === 0) {
    console.error('usage: node tools/srgb-css/srgb-css.mjs DIR|FILE...');
    process.exit(2);
  }
  const files = paths.flatMap(cssFiles);
  if (files.length === 0) {
    console.error(`no style sheet in ${paths.join(', ')}`);
    process.exit(1);
  }
  const lines = files.flatMap((file) =>
    describe(relative(process.cwd(), file), nonSrgbValues(readFileSync(file, 'utf8'))),
  );
  for (const line of lines) console.error(line);
  if (lines.length > 0) process.exit(1);
  console.log(`${files.length} style sheet(s) in sRGB, without backdrop filters`);
}
