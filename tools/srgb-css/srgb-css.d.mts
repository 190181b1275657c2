/* Types of srgb-css.mjs for the Vite configurations that use its plugin. */
import type { Plugin } from 'vite';

export interface NonSrgbValue {
  what: string;
  instead: string;
  at: number;
  context: string;
}

export function srgbOnly(css: string, filename?: string): string;
export function nonSrgbValues(css: string): NonSrgbValue[];
export function describe(file: string, found: NonSrgbValue[]): string[];
export function srgbStyles(): Plugin;
