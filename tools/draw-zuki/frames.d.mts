/* Types of frames.mjs for the tests that check the art's colours against the sheet. */
export const PALETTE: Record<string, string | null>;
export const FRAMES: string[][];
