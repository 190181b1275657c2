// The real executable driven through WebKitWebDriver, its main page as its user reads and presses
// it, and its database.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder, By, Key } from 'selenium-webdriver';
import {
  APP,
  BUILD,
  freePort,
  isRunning,
  kill,
  portHolder,
  processTree,
  readLine,
  ROOT,
  waitFor,
} from './process.mjs';

// The app's two drawing settings for the screenshot scripts: WebKit's default into `outDir`,
// without compositing into build/screenshots/non-composited; each folder is made. `diffDir` holds
// the images of the pairs that differ.
export function drawingModes(outDir) {
  const modes = [
    { name: 'WebKit default', dir: outDir, env: { TAVRIN_COMPOSITING: 'on' } },
    {
      name: 'non-composited',
      dir: join(ROOT, 'build', 'screenshots', 'non-composited'),
      env: { TAVRIN_COMPOSITING: 'off' },
    },
  ];
  for (const { dir } of modes) mkdirSync(dir, { recursive: true });
  return { modes, diffDir: join(ROOT, 'build', 'screenshots', 'differences') };
}

// WebKitWebDriver with `args` on a free port, listening; answers {process, port}. With `detached`,
// in a process group of its own (ended with the browser it starts by killing -pid).
export async function startWebDriver(env, args = [], { detached = false } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, ...args], {
      env,
      stdio: 'ignore',
      detached,
    });
    if ((await portHolder(driver, port)) !== 'taken' || attempt === 3) {
      return { process: driver, port };
    }
    kill(driver);
  }
}

// Starts the executable (or, for benchmarks, another program that takes --automation and opens
// windows titled like the app's) under the driver. `exited` resolves with {code, signal, atMs}.
export async function launchApp(desktop, { args = [], env = {}, binary = APP } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build it first (scripts/build)`);
  // A port found free may be taken by another process before the app or the driver binds it;
  // either is then started again on another port.
  let app;
  let inspector;
  let output;
  let startedAt;
  let exited;
  for (let attempt = 1; ; attempt += 1) {
    inspector = await freePort();
    app = spawn(binary, ['--automation', ...args], {
      env: { ...desktop.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let text = '';
    output = () => text;
    app.stdout.on('data', (d) => (text += d));
    app.stderr.on('data', (d) => (text += d));
    // A binary that cannot be started (one relinked meanwhile) is an app that ended early, said
    // with the reason, not an error thrown outside the test that leaves its hook waiting.
    app.once('error', (e) => (text += `${e.message}\n`));
    startedAt = Date.now();
    const child = app;
    exited = new Promise((res) =>
      child.once('exit', (code, signal) => res({ code, signal, atMs: Date.now() })),
    );
    if ((await portHolder(app, inspector)) !== 'taken' || attempt === 3) break;
    kill(app);
    await exited;
  }

  const { process: driverProc, port } = await startWebDriver(desktop.env, [
    `--target=127.0.0.1:${inspector}`,
  ]);
  // A WebDriver session with the handles of both windows by title. A crashed web process ends
  // the session; `reconnect` opens a new one.
  let driver;
  const handles = {};
  const connect = async () => {
    driver = await waitFor('a WebDriver session', async () => {
      if (app.exitCode !== null) throw new Error(`the app ended early:\n${output()}`);
      // An app that ends before its inspector answers (a second start that hands over) leaves
      // the session's request waiting for good: the app's end settles the wait instead.
      const session = new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({ browserName: 'Tavrin' })
        .build();
      return Promise.race([
        session,
        exited.then(() => {
          throw new Error(`the app ended early:\n${output()}`);
        }),
      ]);
    });
    await waitFor('both windows', async () => {
      for (const h of await driver.getAllWindowHandles()) {
        await driver.switchTo().window(h);
        handles[await driver.getTitle()] = h;
      }
      return handles.TAVRIN && handles.Zuki;
    });
  };
  try {
    await connect();
  } catch (e) {
    kill(app);
    kill(driverProc);
    throw e;
  }

  return {
    app,
    get driver() {
      return driver;
    },
    exited,
    startedAt,
    output,
    async reconnect() {
      await driver.quit().catch(() => {});
      await connect();
    },
    // Switches to a window by its title ("TAVRIN" or "Zuki").
    async window(title) {
      await driver.switchTo().window(handles[title]);
    },
    // Invokes a host command from the page of a window; answers {ok, value} or {ok:false, error}.
    // A page just (re)loaded shows its prerendered first screen before its scripts run, so the
    // call waits a moment for the page's bridge.
    async invoke(title, command, args = {}) {
      await this.window(title);
      return driver.executeScript(
        `const [command, args] = arguments;
         const since = Date.now();
         return new Promise((resolve) => {
           const call = () => {
             if (window.__host) {
               window.__host.invoke(command, args).then(
                 (value) => resolve({ ok: true, value }),
                 (error) => resolve({ ok: false, error: String(error) }));
             } else if (Date.now() - since > 10000) {
               resolve({ ok: false, error: 'the page has no host bridge' });
             } else {
               setTimeout(call, 20);
             }
           };
           call();
         });`,
        command,
        args,
      );
    },
    async stop() {
      try {
        await driver.quit();
      } catch {
        // the app may already have ended
      }
      kill(driverProc);
      // WebKit's processes outlive the app for a moment, still writing to the desktop's folders:
      // stopping waits for all of them, so the next test (or the desktop's clean-up) starts clear.
      const tree = app.exitCode === null ? processTree(app.pid).map((p) => p.pid) : [];
      kill(app);
      await Promise.race([exited, sleep(5000)]);
      await waitFor("the app's processes to end", () => !tree.some(isRunning), 5000).catch(() =>
        tree.forEach((pid) => {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            // already gone
          }
        }),
      );
    },
  };
}

// The text the window titled "TAVRIN" shows.
export async function visibleText(app) {
  await app.window('TAVRIN');
  return app.driver.executeScript('return document.body.innerText');
}

// A button not inside a part of the page that says it is busy: the session controls ignore
// presses for a moment after they are drawn, and a test presses as a user who waited would.
export const NOT_BUSY = 'not(ancestor::*[@aria-busy="true"])';

// Waits until no part of the main window's page says it is busy: a key is pressed then as by a
// user who waited for the session controls to settle.
export async function pageSettled(app) {
  await app.window('TAVRIN');
  await waitFor(
    'the page to settle',
    async () => (await app.driver.findElements(By.css('[aria-busy="true"]'))).length === 0,
  );
}

// Clicks the first button of the main window whose text holds `text`, once it is there.
export async function clickButton(app, text) {
  await app.window('TAVRIN');
  const button = await waitFor(`the "${text}" button`, async () => {
    const found = await app.driver.findElements(
      By.xpath(`//button[contains(normalize-space(.), ${JSON.stringify(text)}) and ${NOT_BUSY}]`),
    );
    return found[0];
  });
  await button.click();
}

// A text as an XPath string literal (XPath has no escapes: a text with both quote marks is
// joined from parts).
export function xpathText(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text
    .split('"')
    .map((part) => `"${part}"`)
    .join(`, '"', `)})`;
}

// The main window's page as its user reads and presses it, and its database as the page reads it.
export function mainPage(app) {
  const page = {
    text: () => visibleText(app),
    // Waits for an enabled button whose text (or accessible name) holds `text`, and presses it.
    async click(text, within = '') {
      await app.window('TAVRIN');
      const quoted = xpathText(text);
      const button = await waitFor(`the "${text}" button`, async () => {
        const found = await app.driver.findElements(
          By.xpath(
            `${within}//button[(contains(normalize-space(.), ${quoted}) or @aria-label=${quoted}) and ${NOT_BUSY}]`,
          ),
        );
        for (const b of found) if (await b.isEnabled()) return b;
        return null;
      });
      await button.click();
    },
    async shows(text, timeoutMs) {
      await waitFor(`"${text}"`, async () => (await page.text()).includes(text), timeoutMs);
    },
    // Plans a new task for today and makes it the mission.
    async planMission(title = 'Write the report') {
      const field = await app.driver.findElement(By.css('input[aria-label="New task title"]'));
      await field.sendKeys(title, Key.ENTER);
      await page.shows(title);
      await page.click('Make it my mission');
    },
    async sql(query, values = []) {
      const answer = await app.invoke('TAVRIN', 'sql:select', {
        db: 'sqlite:tavrin-active-user',
        query,
        values,
      });
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
    // One statement on the page's database connection, as the page's own writes run.
    async execute(query, values = []) {
      const answer = await app.invoke('TAVRIN', 'sql:execute', {
        db: 'sqlite:tavrin-active-user',
        query,
        values,
      });
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
  };
  return page;
}

// Reads `read` until it answers the same for a second, and answers that: what a page does after
// a click or a key has then been done (or was never going to be).
export async function settled(read) {
  let last = JSON.stringify(await read());
  for (let same = 0; same < 4;) {
    await sleep(250);
    const now = JSON.stringify(await read());
    same = now === last ? same + 1 : 0;
    last = now;
  }
  return JSON.parse(last);
}

// This local day under the 04:00 rule (a day runs until 04:00 the next morning), at its noon.
export function todayNoon() {
  const d = new Date();
  if (d.getHours() < 4) d.setDate(d.getDate() - 1);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12);
}

// The app of a describe block's desktop (see desktopWithAccounts) with `sql` in the user's file:
// a first start signs in, which makes the file, and closes; the rows are loaded while no app has
// the file open, and the app starts again. Answers the second start.
export async function launchWithData({ desktop, accounts }, sql) {
  const first = await launchApp(desktop, { env: accounts.env });
  try {
    const page = mainPage(first);
    await page.click('Continue with Google');
    await page.shows("Today's Focus Deck", 30000);
    await closeMainWindow(first);
  } finally {
    await first.stop();
  }
  await loadIntoDatabase(join(desktop.dataDir, 'focus.db'), sql);
  return launchApp(desktop, { env: accounts.env });
}

// Closes the main window with the title bar's Close, as its user does; the app saves what is
// pending and ends with code 0. The app may end before the driver answers the click.
export async function closeMainWindow(app) {
  await app.window('TAVRIN');
  const close = await app.driver.findElement(By.css('button[aria-label="Close"]'));
  const clicked = close.click().then(
    () => null,
    (e) => e,
  );
  const exit = await Promise.race([app.exited, sleep(10000).then(() => null)]);
  if (!exit)
    throw new Error(`the app did not end after Close (${(await clicked)?.message ?? 'clicked'})`);
  if (exit.code !== 0) {
    throw new Error(`the app ended with ${exit.code ?? exit.signal} after Close, not with code 0`);
  }
}

// Runs an SQL script on a database file in one transaction, through the host's own data store
// (the test harness program), while no app has the file open.
export async function loadIntoDatabase(file, sql) {
  const harness = spawn(join(BUILD, 'tests/harness/quillet_harness'), [file], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const answer = readLine(harness);
  harness.stdin.end(`${JSON.stringify({ id: 1, cmd: 'harness:load', args: { sql } })}\n`);
  const reply = JSON.parse(await answer);
  await new Promise((res) => (harness.exitCode === null ? harness.once('exit', res) : res()));
  if (!reply.ok) throw new Error(`harness:load: ${reply.error}`);
}
