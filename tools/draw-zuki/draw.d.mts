/* Types of draw.mjs for the tests that check the committed images against it. */
export interface RgbaImage {
  width: number;
  height: number;
  data: Uint8Array;
}

export interface DecodedPng extends RgbaImage {
  depth: number;
  colorType: number;
}

export const FRAME_SIDE: number;
export const COLUMNS: number;
export const ROWS: number;
export const PREVIEW_SCALE: number;
export function frameRows(index: number): string[];
export function drawSheet(): RgbaImage;
export function drawPreview(): RgbaImage;
export function encodePng(image: RgbaImage): Uint8Array;
export function decodePng(bytes: Uint8Array): DecodedPng;
