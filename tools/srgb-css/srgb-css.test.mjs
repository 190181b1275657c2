// The sRGB rewrite and check of the built style sheets: Tailwind's repeats in wider colour
// forms go and their sRGB values stay; every value that a page drawn without compositing would
// leave out is found, wherever it is left.
//
//   node --test tools/srgb-css/

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { nonSrgbValues, srgbOnly } from './srgb-css.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));

// What Tailwind writes for an opacity modifier, a gradient and its preflight's placeholder.
const TAILWIND = `
.bg-canvas\\/60{background-color:#0f111799}
@supports (color:color-mix(in lab, red, red)){.bg-canvas\\/60{background-color:color-mix(in oklab, var(--color-canvas) 60%, transparent)}}
.bg-linear-to-r{--tw-gradient-position:to right}
@supports (background-image:linear-gradient(in lab, red, red)){.bg-linear-to-r{--tw-gradient-position:to right in oklab}}
@supports (not ((-webkit-appearance:-apple-pay-button))) or (contain-intrinsic-size:1px){::placeholder{color:currentColor}@supports (color:color-mix(in lab, red, red)){::placeholder{color:color-mix(in oklab, currentcolor 50%, transparent)}}}
@supports (display:grid){.grid{display:grid}}
`;

describe('srgbOnly', () => {
  it('drops each repeat in a wider colour form and keeps the sRGB value before it', () => {
    const css = srgbOnly(TAILWIND);
    assert.deepEqual(nonSrgbValues(css), []);
    assert.match(css, /\.bg-canvas\\\/60\{background-color:#0f111799\}/);
    assert.match(css, /\.bg-linear-to-r\{--tw-gradient-position:to right\}/);
    // An unrelated feature query and the outer query of a nested one stay.
    assert.match(css, /@supports \(display:grid\)\{\.grid\{display:grid\}\}/);
    assert.match(css, /::placeholder\{color:currentColor\}/);
  });

  it('leaves a value outside sRGB that no feature query repeats, for the check to find', () => {
    const css = srgbOnly(
      '.a{color:oklch(70% .1 200)}.b{background:color-mix(in oklab,var(--c) 50%,transparent)}',
    );
    assert.deepEqual(
      nonSrgbValues(css).map((f) => f.what),
      ['a lab, lch, oklab or oklch colour', 'color-mix()'],
    );
  });
});

describe('nonSrgbValues', () => {
  const cases = [
    ['color-mix()', '.a{color:color-mix(in srgb, red 50%, blue)}', ['color-mix()']],
    ['oklab()', '.a{color:oklab(0.5 0.1 0.1)}', ['a lab, lch, oklab or oklch colour']],
    ['oklch()', '.a{color:OKLCH(60% .2 30)}', ['a lab, lch, oklab or oklch colour']],
    ['lab()', '.a{border-color:lab(50% 20 30)}', ['a lab, lch, oklab or oklch colour']],
    ['lch()', '.a{fill:lch(50% 20 30)}', ['a lab, lch, oklab or oklch colour']],
    [
      'a gradient in oklab',
      '.a{background:linear-gradient(in oklab to right,red,blue)}',
      ['an interpolation in lab, lch, oklab or oklch'],
    ],
    ['color()', '.a{color:color(display-p3 1 0 0)}', ['a color() value']],
    ['a backdrop filter', '.a{backdrop-filter:blur(8px)}', ['a backdrop filter']],
    ['a prefixed one', '.a{-webkit-backdrop-filter:blur(8px)}', ['a backdrop filter']],
    ['one through a variable', '.a{backdrop-filter:var(--b, )}', ['a backdrop filter']],
    ['sRGB forms', '.a{color:#0f111799;background:rgb(16 185 129/.25);fill:hsl(0 0% 50%)}', []],
    [
      'a backdrop filter of none',
      '.a{backdrop-filter:none}.b{-webkit-backdrop-filter:none!important}',
      [],
    ],
    [
      'a transition that names backdrop-filter',
      '.a{transition-property:filter,backdrop-filter}',
      [],
    ],
    ['names that only look alike', '.lab-card{--tw-lab:1}.collab{color:red}', []],
  ];
  for (const [what, css, expected] of cases) {
    it(what, () => {
      assert.deepEqual(
        nonSrgbValues(css).map((f) => f.what),
        expected,
      );
    });
  }

  it('names where each value is, in the order of the sheet', () => {
    const found = nonSrgbValues('.x{backdrop-filter:blur(2px)}.y{color:oklab(.5 0 0)}');
    assert.deepEqual(
      found.map((f) => f.what),
      ['a backdrop filter', 'a lab, lch, oklab or oklch colour'],
    );
    assert.match(found[0].context, /\.x\{backdrop-filter/);
    assert.match(found[1].context, /\.y\{color:oklab/);
  });
});

describe('the check of built style sheets', () => {
  const run = (...args) =>
    spawnSync(process.execPath, [join(HERE, 'srgb-css.mjs'), ...args], { encoding: 'utf8' });

  it('passes sheets in sRGB and fails, naming file and value, on any other', () => {
    const dir = mkdtempSync(join(tmpdir(), 'srgb-css-'));
    try {
      writeFileSync(join(dir, 'a.css'), srgbOnly(TAILWIND));
      assert.equal(run(dir).status, 0);
      writeFileSync(
        join(dir, 'b.css'),
        '.dim{background:color-mix(in oklab,#000 60%,transparent)}',
      );
      const failed = run(dir);
      assert.equal(failed.status, 1);
      assert.match(failed.stderr, /b\.css: color-mix\(\) \(use an sRGB colour with alpha\)/);
      assert.doesNotMatch(failed.stderr, /a\.css/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('fails when there is no sheet to check', () => {
    const dir = mkdtempSync(join(tmpdir(), 'srgb-css-'));
    try {
      const r = run(dir);
      assert.equal(r.status, 1);
      assert.match(r.stderr, /no style sheet/);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
