// Command round trip page → host → page for a small synchronous command, and the time from
// process start to the main page's first paint. Run: node bench/e2e/host-roundtrip.mjs [runs]
import { launchApp, startDesktop } from '../../tests/e2e/lib/harness.mjs';

const runs = Number(process.argv[2] ?? 3);
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

const desktop = await startDesktop({ keyring: false });
const paints = [];
const medians = [];
const p99s = [];
const means = [];
try {
  for (let r = 0; r < runs; r++) {
    const app = await launchApp(desktop);
    await app.window('TAVRIN');
    const paint = await app.driver.executeScript(`
      return new Promise((resolve) => {
        const read = () => {
          const p = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')
            ?? performance.getEntriesByType('paint')[0];
          if (p) resolve(performance.timeOrigin + p.startTime); else setTimeout(read, 20);
        };
        read();
      });`);
    paints.push(paint - app.startedAt);
    // WebKit clamps performance.now() to whole milliseconds, so calls are timed in groups of
    // ten (0.1 ms resolution per call); the mean comes from the whole run.
    const { groups, total } = await app.driver.executeScript(`
      const groups = [];
      const start = performance.now();
      for (let g = 0; g < 100; g++) {
        const t = performance.now();
        for (let i = 0; i < 10; i++) await window.__host.invoke('get_desktop_state');
        groups.push((performance.now() - t) / 10);
      }
      return { groups, total: performance.now() - start };`);
    medians.push(quantile(groups, 0.5));
    p99s.push(quantile(groups, 0.99));
    means.push(total / 1000);
    await app.stop();
  }
} finally {
  await desktop.stop();
}
const fmt = (xs) => xs.map((x) => x.toFixed(3)).join(', ');
console.log(`round trip mean ms per run:   ${fmt(means)}`);
console.log(`round trip median ms (groups of 10) per run: ${fmt(medians)}`);
console.log(`round trip p99 ms (groups of 10) per run:    ${fmt(p99s)}`);
console.log(`start to first paint ms:      ${fmt(paints)}`);
