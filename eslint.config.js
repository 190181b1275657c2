import js from '@eslint/js';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig, globalIgnores } from 'eslint/config';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default defineConfig([
  globalIgnores(['dist/', 'build*/', 'deps/', 'node_modules/']),
  js.configs.recommended,
  tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      '@typescript-eslint/consistent-type-imports': 'error',
      '@typescript-eslint/no-import-type-side-effects': 'error',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['ui/**/*.{ts,tsx}'],
    extends: [reactHooks.configs.flat.recommended],
    languageOptions: { globals: globals.browser },
  },
  {
    // The host channel has one owner, so its protocol can change in one place.
    files: ['ui/**/*.{ts,tsx}'],
    ignores: ['ui/shared/host/**'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: "MemberExpression[property.name='__tavrinBridge']",
          message: 'Only ui/shared/host/ talks to the host bridge.',
        },
      ],
    },
  },
  {
    // Only the store module creates stores: everything else reaches one through its factory and
    // hooks, so per-store state cannot leak into modules.
    files: ['ui/**/*.{ts,tsx}', 'tests/**/*.{ts,tsx}'],
    ignores: ['ui/main/store/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['zustand', 'zustand/*'],
              message: 'Only ui/main/store/ imports zustand; use the store module.',
            },
            {
              group: ['**/shared/host/bridge', '**/shared/host/contract'],
              message: 'Reach the host through ui/shared/host (its index).',
            },
          ],
        },
      ],
    },
  },
  {
    files: ['ui/shared/host/**'],
    rules: { 'no-restricted-imports': 'off' },
  },
  {
    // No import cycles in the web UI, type-only imports included: each module can be read, tested
    // and loaded on its own.
    files: ['ui/**/*.{ts,tsx}'],
    plugins: { 'import-x': importX },
    settings: {
      'import-x/extensions': ['.ts', '.tsx'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx'] })],
    },
    rules: { 'import-x/no-cycle': ['error', { includeTypes: true }] },
  },
  {
    files: ['**/*.{js,mjs}'],
    extends: [tseslint.configs.disableTypeChecked],
    languageOptions: { globals: globals.node },
  },
  {
    // The benchmarks' floor pages run in a web view.
    files: ['bench/floor/**/*.js'],
    languageOptions: { globals: globals.browser },
  },
]);
