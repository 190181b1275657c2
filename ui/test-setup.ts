import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

// Each test starts from an empty document.
afterEach(() => cleanup());

// jsdom decodes no images: in tests a sprite's sheet never finishes loading, as if still on its
// way, unless the test gives the sprite sheets of its own.
if (typeof HTMLImageElement !== 'undefined' && !('decode' in HTMLImageElement.prototype)) {
  Object.defineProperty(HTMLImageElement.prototype, 'decode', {
    configurable: true,
    value: () => new Promise<void>(() => {}),
  });
}
