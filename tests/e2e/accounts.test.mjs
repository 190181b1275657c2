// Signing in through the browser with the real keyring: the session survives a restart and
// sign-out ends it, also while a page statement that never ends runs on the user's data, and a
// clock set far ahead neither signs out nor loses it.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { desktopWithAccounts, launchApp, mainPage, visibleText, waitFor } from './lib/harness.mjs';
import { fakeWallClock } from './lib/focusTime.mjs';

async function authState(app) {
  const answer = await app.invoke('TAVRIN', 'auth_status');
  assert.equal(answer.ok, true);
  return answer.value;
}

// The state once the stored session has been looked at.
const settledState = (app) =>
  waitFor('the state after the start-up refresh', async () => {
    const s = await authState(app);
    return s.state !== 'checking' && s;
  });

describe('accounts', () => {
  const setup = desktopWithAccounts();

  it('signs in through the browser, stays signed in after a restart and signs out', async () => {
    const { desktop, accounts } = setup;
    let app = await launchApp(desktop, { env: accounts.env });
    try {
      await waitFor(
        'the signed-out state',
        async () => (await authState(app)).state === 'signed_out',
      );
      const started = await app.invoke('TAVRIN', 'auth_sign_in');
      assert.deepEqual(started, { ok: true, value: null });
      const signedIn = await waitFor('the signed-in state', async () => {
        const s = await authState(app);
        return s.state === 'signed_in' && s;
      });
      assert.deepEqual(signedIn.user, {
        id: '3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f',
        email: 'dev.user@example.com',
        displayName: 'Dev User',
      });
      assert.equal(signedIn.error, null);
    } finally {
      await app.stop();
    }

    // The refresh session came back from the keyring.
    app = await launchApp(desktop, { env: accounts.env });
    try {
      await waitFor(
        'the restored session',
        async () => (await authState(app)).state === 'signed_in',
      );
      // The page reloads itself as soon as the state leaves the authenticated ones, which can be
      // before the answer reaches it; the state tells.
      await app.invoke('TAVRIN', 'auth_sign_out').catch((e) => {
        if (!/unload/.test(e.message)) throw e;
      });
      await waitFor(
        'the signed-out state',
        async () => (await authState(app)).state === 'signed_out',
      );
    } finally {
      await app.stop();
    }

    app = await launchApp(desktop, { env: accounts.env });
    try {
      await waitFor(
        'the signed-out state after restart',
        async () => (await authState(app)).state === 'signed_out',
      );
    } finally {
      await app.stop();
    }
  });

  it('signs in again after a sign-out while a page statement never ends', async () => {
    const { desktop, accounts } = setup;
    const app = await launchApp(desktop, { env: accounts.env });
    const page = mainPage(app);
    const signIn = async () => {
      await page.click('Continue with Google');
      await page.shows("Today's Focus Deck", 60000);
    };
    try {
      await signIn();
      // Sent and left running: the host starts it before it hears of the sign-out.
      await app.window('TAVRIN');
      await app.driver.executeScript(`
        window.__host.invoke('sql:select', {
          db: 'sqlite:tavrin-active-user',
          query: 'WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ' +
                 'SELECT count(*) AS n FROM c, local_account',
          values: [],
        }).catch(() => {});`);
      await app.invoke('TAVRIN', 'auth_sign_out').catch((e) => {
        if (!/unload/.test(e.message)) throw e;
      });
      await waitFor(
        'the signed-out state',
        async () => (await authState(app)).state === 'signed_out',
      );
      await signIn();
      assert.ok(!(await page.text()).includes('Opening your local data'));
      // Signed out again, as the next test starts.
      await app.invoke('TAVRIN', 'auth_sign_out').catch((e) => {
        if (!/unload/.test(e.message)) throw e;
      });
      await waitFor(
        'the signed-out state',
        async () => (await authState(app)).state === 'signed_out',
      );
    } finally {
      await app.stop();
    }
  });

  // The service's refresh sessions last 30 days and its certificate 7: with the clock 31 days
  // ahead the session looks run out and the service's certificate out of date.
  it('keeps the stored session through a start with the clock 31 days ahead, and says why it is offline', async () => {
    const { desktop, accounts } = setup;
    const clock = fakeWallClock(desktop);
    const env = { ...accounts.env, ...clock.env };
    let app = await launchApp(desktop, { env });
    try {
      await waitFor(
        'the signed-out state',
        async () => (await authState(app)).state === 'signed_out',
      );
      await app.invoke('TAVRIN', 'auth_sign_in');
      await waitFor(
        'the signed-in state',
        async () => (await authState(app)).state === 'signed_in',
      );
    } finally {
      await app.stop();
    }

    clock.shift(31 * 24 * 3600);
    app = await launchApp(desktop, { env });
    try {
      const state = await settledState(app);
      assert.equal(state.state, 'offline_authenticated', JSON.stringify(state));
      assert.equal(state.error, 'clock');
      assert.equal(state.user?.id, '3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f');
      const text = await waitFor('the clock notice', async () => {
        const shown = await visibleText(app);
        return shown.includes('This computer’s clock looks wrong.') && shown;
      });
      assert.match(text, /can’t reach your account until it is set right/);
    } finally {
      await app.stop();
    }

    // The clock set right: the session kept in the keyring signs in again.
    clock.shift(-31 * 24 * 3600);
    app = await launchApp(desktop, { env });
    try {
      const state = await settledState(app);
      assert.equal(state.state, 'signed_in', JSON.stringify(state));
      assert.equal(state.error, null);
    } finally {
      await app.stop();
    }
  });
});
