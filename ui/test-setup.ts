import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Each test starts from an empty document.
afterEach(() => cleanup());

// Many pages wait on the real data store; on a loaded machine a save or a load can take longer
// than the library's default second. A wait only runs this long when its text never comes.
configure({ asyncUtilTimeout: 5000 });

// jsdom decodes no images: in tests a sprite's sheet never finishes loading, as if still on its
// way, unless the test gives the sprite sheets of its own.
if (typeof HTMLImageElement !== 'undefined' && !('decode' in HTMLImageElement.prototype)) {
  Object.defineProperty(HTMLImageElement.prototype, 'decode', {
    configurable: true,
    value: () => new Promise<void>(() => {}),
  });
}
