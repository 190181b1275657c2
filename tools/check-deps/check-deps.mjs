#!/usr/bin/env node
// Checks the host's includes against src/DEPENDENCIES: every `#include "folder/..."` under src/
// must be one its folder's entry allows, the folders must not include each other in a circle,
// toolkit headers (`#include <gtk/...>` and the like) appear only in the folders named for them,
// and so do operating-system headers (`#include <unistd.h>`, `<sys/...>`), besides the files
// named as exceptions. Prints each violation as file:line and ends with status 1 when there is any.
//
//   node tools/check-deps/check-deps.mjs [--root <repository>]

import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const SOURCE = /\.(c|cc|cpp|h|hpp)$/;
const QUOTED = /^\s*#\s*include\s+"([^"]+)"/;
const ANGLED = /^\s*#\s*include\s+<([^>]+)>/;

function parseRules(text, file) {
  const rules = new Map();
  let toolkitHeaders = [];
  let toolkitFolders = [];
  let osHeaders = [];
  let osFolders = [];
  let osExceptions = [];
  const problems = [];
  text.split('\n').forEach((raw, index) => {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) return;
    const where = `${file}:${index + 1}`;
    if (line.startsWith('@')) {
      const [directive, ...words] = line.split(/\s+/);
      if (directive === '@toolkit-headers') toolkitHeaders = words;
      else if (directive === '@toolkit-folders') toolkitFolders = words;
      else if (directive === '@os-headers') osHeaders = words;
      else if (directive === '@os-folders') osFolders = words;
      else if (directive === '@os-exceptions') osExceptions.push(...words);
      else problems.push(`${where}: unknown directive ${directive}`);
      return;
    }
    const match = /^([\w./-]+):(.*)$/.exec(line);
    if (!match) {
      problems.push(`${where}: expected "<folder>: <folders>"`);
      return;
    }
    const [, name, allowed] = match;
    if (rules.has(name)) problems.push(`${where}: ${name} has a second entry`);
    rules.set(name, new Set(allowed.split(/\s+/).filter(Boolean)));
  });
  return { rules, toolkitHeaders, toolkitFolders, osHeaders, osFolders, osExceptions, problems };
}

// Whether `header` is one of `list`: a name ending in "/" covers the headers under it.
function listed(header, list) {
  return list.some((h) => (h.endsWith('/') ? header.startsWith(h) : header === h));
}

function listSources(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...listSources(path));
    else if (SOURCE.test(entry.name)) out.push(path);
  }
  return out;
}

// The entry a path under src/ belongs to: the path itself when it has one (a file), else its
// nearest folder that has one; null when none does.
function entryOf(path, rules) {
  if (rules.has(path)) return path;
  for (let folder = dirname(path); folder !== '.'; folder = dirname(folder)) {
    if (rules.has(folder)) return folder;
  }
  return null;
}

function within(entry, folders) {
  return folders.some((f) => entry === f || entry.startsWith(`${f}/`));
}

// Every circle of the graph as one strongly connected component of more than one entry
// (Tarjan's algorithm), each as a list of its entries.
function circles(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  const visit = (node) => {
    index.set(node, next);
    low.set(node, next);
    next += 1;
    stack.push(node);
    onStack.add(node);
    for (const to of graph.get(node)?.keys() ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(node, Math.min(low.get(node), low.get(to)));
      } else if (onStack.has(to)) {
        low.set(node, Math.min(low.get(node), index.get(to)));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(member);
    } while (member !== node);
    if (component.length > 1) found.push(component.sort());
  };
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) visit(node);
  return found;
}

export function check(root) {
  const src = join(root, 'src');
  const rulesFile = join(src, 'DEPENDENCIES');
  const { rules, toolkitHeaders, toolkitFolders, osHeaders, osFolders, osExceptions, problems } =
    parseRules(readFileSync(rulesFile, 'utf8'), relative(root, rulesFile));
  for (const [name, allowed] of rules) {
    for (const to of allowed) {
      if (!rules.has(to))
        problems.push(`${relative(root, rulesFile)}: ${name} allows ${to}, which has no entry`);
    }
  }
  // entry -> (included entry -> the first include that makes the edge)
  const graph = new Map();
  let includes = 0;
  const files = listSources(src).sort();
  for (const file of files) {
    const path = relative(src, file).split(sep).join('/');
    const shown = `src/${path}`;
    const from = entryOf(path, rules);
    if (!from) {
      problems.push(`${shown}: its folder has no entry in src/DEPENDENCIES`);
      continue;
    }
    if (!graph.has(from)) graph.set(from, new Map());
    readFileSync(file, 'utf8')
      .split('\n')
      .forEach((line, i) => {
        const where = `${shown}:${i + 1}`;
        const angled = ANGLED.exec(line);
        if (angled) {
          const header = angled[1];
          if (listed(header, toolkitHeaders) && !within(from, toolkitFolders)) {
            problems.push(
              `${where}: ${from} may not include the toolkit header <${header}> (only ${toolkitFolders.join(', ')})`,
            );
          }
          if (
            listed(header, osHeaders) &&
            !within(from, osFolders) &&
            !osExceptions.includes(path)
          ) {
            problems.push(
              `${where}: ${path} may not include the operating-system header <${header}> (only ${osFolders.join(', ')} and the named exceptions)`,
            );
          }
          return;
        }
        const quoted = QUOTED.exec(line);
        if (!quoted || !quoted[1].includes('/')) return;
        const to = entryOf(quoted[1], rules);
        if (!to) return; // not a folder of src/ (a library's own header)
        includes += 1;
        if (to === from) return;
        if (!rules.get(from).has(to)) {
          const allowed = [...rules.get(from)].join(' ') || 'nothing';
          problems.push(`${where}: ${from} may not include ${quoted[1]} (allowed: ${allowed})`);
        }
        const edges = graph.get(from);
        if (!edges.has(to)) edges.set(to, where);
      });
  }
  for (const component of circles(graph)) {
    const members = new Set(component);
    const edges = [];
    for (const from of component) {
      for (const [to, where] of graph.get(from)) {
        if (members.has(to)) edges.push(`  ${from} -> ${to} (${where})`);
      }
    }
    problems.push(`a circle between ${component.join(', ')}:\n${edges.join('\n')}`);
  }
  for (const path of osExceptions) {
    if (!files.some((f) => relative(src, f).split(sep).join('/') === path))
      problems.push(`${relative(root, rulesFile)}: the exception ${path} is no file of src/`);
  }
  return { problems, files: files.length, includes };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--root');
  const root =
    at >= 0
      ? resolve(args[at + 1] ?? '.')
      : resolve(dirname(fileURLToPath(import.meta.url)), '../..');
  const { problems, files, includes } = check(root);
  for (const p of problems) console.error(p);
  if (problems.length) {
    console.error(`include rules: ${problems.length} problem(s)`);
    process.exit(1);
  }
  console.log(`include rules: ${files} files, ${includes} includes of src/ folders, all allowed`);
}
