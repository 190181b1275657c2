// The reviews' data benchmark: jsdom (for the host bridge), the harness, nothing of the UI tests' set-up.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['bench/reviews/*.bench.ts'],
    environment: 'jsdom',
    env: { TZ: 'Europe/Berlin' },
  },
});
