/*
 * The character packs compiled into this build: every companions/{folder}/manifest.json and the
 * pack's images. Images are asset files of their own (the content policy serves only our own
 * files), referenced by URL. Built once per window when the UI starts and never changed.
 */
import { buildPackRegistry } from './pack';
import type { CompanionPack } from './pack';
import { DEFAULT_COMPANION_ID } from './settings';

export { DEFAULT_COMPANION_ID };

const manifests: Record<string, unknown> = import.meta.glob('../../../companions/*/manifest.json', {
  eager: true,
  import: 'default',
});

const images: Record<string, string> = import.meta.glob('../../../companions/*/*.png', {
  eager: true,
  query: '?url',
  import: 'default',
});

export const packRegistry = buildPackRegistry(manifests);

/** The valid packs, sorted by id. */
export const companionPacks: readonly CompanionPack[] = packRegistry.packs;

/**
 * The pack to show for a stored id: that pack, else the default "zuki", else the first by id;
 * none only when no pack is valid. A removed pack thus quietly shows the default one.
 */
export function findPack(
  id?: string | null,
  packs: readonly CompanionPack[] = companionPacks,
): CompanionPack | null {
  return (
    packs.find((p) => id != null && p.manifest.id === id) ??
    packs.find((p) => p.manifest.id === DEFAULT_COMPANION_ID) ??
    packs[0] ??
    null
  );
}

function packImage(pack: CompanionPack, file: string): string | null {
  return images[`../../../companions/${pack.folder}/${file}`] ?? null;
}

/** The URL of the pack's sheet, or none when its folder holds no such image. */
export function packSheetImage(pack: CompanionPack): string | null {
  return packImage(pack, pack.manifest.sheet);
}

/** The URL of the pack's preview.png, or none. */
export function packPreviewImage(pack: CompanionPack): string | null {
  return packImage(pack, 'preview.png');
}
