/*
 * The hooks the sprite reads the window through (device pixel ratio, a media query, the page's
 * visibility) and the one that loads a pack's sheet with its fallback to the default pack.
 */
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import type { CompanionPack } from './pack';
import { findPack, packSheetImage } from './packs';
import { loadPackSheet } from './spriteSheet';
import type { SheetLoad } from './spriteSheet';
import type { LoadedSheet } from './spriteSize';

const hasMatchMedia = () =>
  typeof window !== 'undefined' && typeof window.matchMedia === 'function';

function currentRatio(): number {
  const ratio = typeof window === 'undefined' ? 1 : window.devicePixelRatio;
  return Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

// Watches "(resolution: {ratio}dppx)" for the ratio in force; when it stops matching (another
// monitor's scale, a zoom), the new ratio is read and a query built from it is watched instead.
function subscribeRatio(notify: () => void): () => void {
  if (!hasMatchMedia()) return () => {};
  let query: MediaQueryList | null = null;
  const onChange = () => {
    watch();
    notify();
  };
  const watch = () => {
    query?.removeEventListener('change', onChange);
    query = window.matchMedia(`(resolution: ${currentRatio()}dppx)`);
    query.addEventListener('change', onChange);
  };
  watch();
  return () => query?.removeEventListener('change', onChange);
}

/** The window's device pixel ratio, 1 when it gives none. */
export function useDevicePixelRatio(): number {
  return useSyncExternalStore(subscribeRatio, currentRatio, () => 1);
}

/** Whether the media query matches now; false where media queries are unavailable. */
export function useMediaQuery(query: string): boolean {
  const subscribe = useCallback(
    (notify: () => void) => {
      if (!hasMatchMedia()) return () => {};
      const list = window.matchMedia(query);
      list.addEventListener('change', notify);
      return () => list.removeEventListener('change', notify);
    },
    [query],
  );
  return useSyncExternalStore(
    subscribe,
    () => hasMatchMedia() && window.matchMedia(query).matches,
    () => false,
  );
}

function subscribeVisibility(notify: () => void): () => void {
  if (typeof document === 'undefined') return () => {};
  document.addEventListener('visibilitychange', notify);
  return () => document.removeEventListener('visibilitychange', notify);
}

const pageVisible = () => typeof document === 'undefined' || !document.hidden;

/** Whether the document is visible. */
export function usePageVisible(): boolean {
  return useSyncExternalStore(subscribeVisibility, pageVisible, () => true);
}

export interface LoadedPack {
  pack: CompanionPack;
  sheet: LoadedSheet;
}

/** Where sheets come from; tests give their own. */
export interface SheetSources {
  imageOf(pack: CompanionPack): string | null;
  load(pack: CompanionPack, image: string): Promise<SheetLoad>;
  defaultPack(): CompanionPack | null;
}

export const builtInSheets: SheetSources = {
  imageOf: packSheetImage,
  load: loadPackSheet,
  defaultPack: () => findPack(null),
};

/**
 * The pack's loaded sheet, or the default pack's when the pack's own fails. The last loaded value
 * stays until a new load succeeds, so switching packs never blanks the character; a load that
 * finishes after the pack changed again (or the sprite went away) is dropped.
 */
export function usePackSheet(
  pack: CompanionPack | null,
  sources: SheetSources = builtInSheets,
): LoadedPack | null {
  const [loaded, setLoaded] = useState<LoadedPack | null>(null);

  useEffect(() => {
    if (!pack) return;
    let current = true;
    const attempt = async (target: CompanionPack, isFallback: boolean): Promise<void> => {
      const image = sources.imageOf(target);
      if (!image) return;
      const result = await sources.load(target, image);
      if (!current) return;
      if (result.ok) {
        setLoaded({ pack: target, sheet: result.sheet });
        return;
      }
      console.error(`[companion] pack "${target.manifest.id}" failed to load`, result.errors);
      if (isFallback) return;
      const fallback = sources.defaultPack();
      if (fallback && fallback.manifest.id !== target.manifest.id) await attempt(fallback, true);
    };
    void attempt(pack, false);
    return () => {
      current = false;
    };
  }, [pack, sources]);

  return loaded;
}
