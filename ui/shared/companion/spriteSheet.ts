/*
 * Loading a pack's sheet: decode it once per window, then check the manifest again against the
 * sheet's real size. Loads are cached by pack and image for the window's life, failures included,
 * so a broken sheet is decoded once and every sprite asking for it hears of the failure at once.
 */
import { validatePackManifest } from './pack';
import type { CompanionPack, PackValidationError } from './pack';
import type { LoadedSheet } from './spriteSize';

export type SheetLoad =
  { ok: true; sheet: LoadedSheet } | { ok: false; errors: PackValidationError[] | string };

export type SheetDecoder = (image: string) => Promise<LoadedSheet>;

/**
 * Decodes an image off the UI thread and, where the web view can, keeps a pre-decoded bitmap of
 * it, so drawing a frame never decodes again.
 */
export async function decodeSheetImage(image: string): Promise<LoadedSheet> {
  const element = new Image();
  element.decoding = 'async';
  element.src = image;
  await element.decode();
  const width = element.naturalWidth;
  const height = element.naturalHeight;
  if (typeof createImageBitmap !== 'function') return { image: element, width, height };
  try {
    return { image: await createImageBitmap(element), width, height };
  } catch {
    return { image: element, width, height };
  }
}

/** A cached loader: one decode per pack id and image, its result kept for good. */
export function createSheetLoader(decode: SheetDecoder) {
  const cache = new Map<string, Promise<SheetLoad>>();
  return function load(pack: CompanionPack, image: string): Promise<SheetLoad> {
    const key = `${pack.manifest.id}\n${image}`;
    let entry = cache.get(key);
    if (!entry) {
      entry = decode(image).then(
        (sheet): SheetLoad => {
          const checked = validatePackManifest(pack.manifest, sheet);
          return checked.ok ? { ok: true, sheet } : { ok: false, errors: checked.errors };
        },
        (error: unknown): SheetLoad => ({
          ok: false,
          errors: error instanceof Error ? error.message : String(error),
        }),
      );
      cache.set(key, entry);
    }
    return entry;
  };
}

/** This window's sheet cache. */
export const loadPackSheet = createSheetLoader(decodeSheetImage);
