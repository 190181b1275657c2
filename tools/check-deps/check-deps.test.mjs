// The include-rules checker on small trees of its own: a tree that keeps its rules passes, and
// each kind of breach fails with the file and line that breaks it.
//
//   node --test tools/check-deps/

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

const CHECKER = join(dirname(fileURLToPath(import.meta.url)), 'check-deps.mjs');

const RULES = `# a tree of its own
util:
lower: util
lower/backend: lower util
upper: lower util
upper/main.cpp: upper lower/backend lower util
@toolkit-headers gtk/ glib.h
@toolkit-folders lower/backend
@os-headers unistd.h sys/
@os-folders lower/backend
@os-exceptions upper/files.cpp
`;

// A tree that keeps those rules; each case adds or replaces files.
const CLEAN = {
  'util/text.h': '#include <string>\n',
  'lower/service.h': '#include "util/text.h"\n',
  'lower/backend/real.cpp':
    '#include <gtk/gtk.h>\n#include <sys/stat.h>\n#include <unistd.h>\n#include "lower/service.h"\n',
  'upper/files.cpp': '#include <unistd.h>\n#include <cstdio>\n',
  'upper/module.cpp':
    '#include "lower/service.h"\n#include "upper/module.h"\n#include "sqlite3.h"\n',
  'upper/module.h': '#pragma once\n',
  'upper/main.cpp': '#include "lower/backend/real.h"\n',
};

function run(files, rules = RULES) {
  const root = mkdtempSync(join(tmpdir(), 'check-deps-'));
  try {
    for (const [path, text] of Object.entries({ ...CLEAN, ...files })) {
      mkdirSync(dirname(join(root, 'src', path)), { recursive: true });
      writeFileSync(join(root, 'src', path), text);
    }
    writeFileSync(join(root, 'src', 'DEPENDENCIES'), rules);
    return spawnSync(process.execPath, [CHECKER, '--root', root], { encoding: 'utf8' });
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
}

describe('check-deps', () => {
  it('passes a tree that keeps its rules', () => {
    const result = run({});
    assert.equal(result.status, 0, result.stderr);
    assert.match(result.stdout, /all allowed/);
  });

  const breaches = [
    [
      'a folder includes one its entry does not allow',
      { 'lower/service.cpp': '#include <vector>\n\n#include "upper/module.h"\n' },
      /src\/lower\/service\.cpp:3: lower may not include upper\/module\.h \(allowed: util\)/,
    ],
    [
      'a folder includes a subfolder that only a file may include',
      { 'upper/module.cpp': '#include "lower/backend/real.h"\n' },
      /src\/upper\/module\.cpp:1: upper may not include lower\/backend\/real\.h/,
    ],
    [
      'a toolkit header outside its folders',
      { 'upper/view.cpp': '#include <glib.h>\n' },
      /src\/upper\/view\.cpp:1: upper may not include the toolkit header <glib\.h>/,
    ],
    [
      'an operating-system header outside its folders and exceptions',
      { 'lower/service.cpp': '#include <vector>\n#include <sys/socket.h>\n' },
      /src\/lower\/service\.cpp:2: lower\/service\.cpp may not include the operating-system header <sys\/socket\.h>/,
    ],
    [
      'an operating-system header in a file beside a named exception',
      { 'upper/other.cpp': '#include <unistd.h>\n' },
      /src\/upper\/other\.cpp:1: upper\/other\.cpp may not include the operating-system header <unistd\.h>/,
    ],
    [
      'a folder without an entry',
      { 'other/thing.cpp': '#include "util/text.h"\n' },
      /src\/other\/thing\.cpp: its folder has no entry/,
    ],
  ];
  for (const [name, files, message] of breaches) {
    it(`fails when ${name}`, () => {
      const result = run(files);
      assert.equal(result.status, 1);
      assert.match(result.stderr, message);
    });
  }

  it('fails on a circle even where each include is allowed', () => {
    const rules = RULES.replace('util:\n', 'util: lower\n');
    const result = run({ 'util/uses_lower.h': '#include "lower/service.h"\n' }, rules);
    assert.equal(result.status, 1);
    assert.match(result.stderr, /a circle between lower, util:/);
    assert.match(result.stderr, /lower -> util \(src\/lower\/service\.h:1\)/);
    assert.match(result.stderr, /util -> lower \(src\/util\/uses_lower\.h:1\)/);
  });

  it('fails on an exception that names no file', () => {
    const result = run({}, RULES.replace('upper/files.cpp', 'upper/files.cpp upper/gone.cpp'));
    assert.equal(result.status, 1);
    assert.match(result.stderr, /the exception upper\/gone\.cpp is no file of src\//);
  });

  it('fails on an entry that allows a folder without an entry', () => {
    const result = run({}, RULES.replace('lower: util', 'lower: util utl'));
    assert.equal(result.status, 1);
    assert.match(result.stderr, /lower allows utl, which has no entry/);
  });
});
