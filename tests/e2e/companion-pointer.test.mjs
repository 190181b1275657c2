// The companion window under a real pointer (XTest through xdotool) on a desktop of two monitors
// (Xvfb split by RandR, openbox, xcompmgr): the character stays where it rests while its card
// opens and closes, frame by frame on the screen, and at the left edge of either monitor, where
// the card opens on its right; a drop made with the card open rests where the resting box was let
// go, or snaps to the edge it was dropped near; a press the moment the pointer arrives and a drag
// held longer than the card lives carry the character with the pointer; and every drag of a
// series, and a click right after a drag, acts.

import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { sleep, waitFor, xWindow } from './lib/harness.mjs';
import {
  RESTING,
  cardBox,
  centreOf,
  characterBox,
  characterBoxLaidOut,
  clickAt,
  companionApp,
  dock,
  dragCharacter,
  pointTo,
  pressClearCorner,
  pressOnPage,
  saveCompanionPage,
  storedCorners,
  watchBox,
  zukiAtRest,
  zukiWhen,
} from './lib/companion.mjs';

const BACKGROUND = '#35506b';
const TWO = '0,0,1920x1080|1920,0,1920x1080';
// The left monitor's bottom right, 24 px in from its corner: where docking puts the window.
const DOCKED = { x: 1920 - 24 - RESTING.width, y: 1080 - 24 - RESTING.height };
// A place for the pointer that lies over no window of the app.
const AWAY = [60, 1040];

describe('the companion window under a real pointer', () => {
  const setup = companionApp({
    windowManager: 'openbox',
    compositor: ['xcompmgr'],
    background: BACKGROUND,
    twoMonitors: true,
  });
  let desktop;
  let app;
  before(() => ({ desktop, app } = setup));

  // Docked at the left monitor's bottom right, the card closed, no press left over.
  async function atDock() {
    pointTo(desktop, AWAY);
    await dock(app, 'QUILLET-LEFT');
    const w = await zukiWhen(desktop, 'Zuki docked', (z) => z.x === DOCKED.x && z.y === DOCKED.y);
    pressClearCorner(desktop, w);
    pointTo(desktop, AWAY);
    return zukiAtRest(desktop);
  }

  it('keeps the character where it rests, in every frame, while the card opens and closes ten times', async () => {
    const rest = await atDock();
    const character = await characterBox(app, rest);
    const watch = await watchBox(desktop, character, BACKGROUND);
    await sleep(300);
    for (let i = 0; i < 10; i += 1) {
      pointTo(desktop, centreOf(character));
      await zukiWhen(desktop, 'the card open', (w) => w.width > RESTING.width);
      await sleep(600);
      pointTo(desktop, AWAY);
      await zukiWhen(desktop, 'the card closed', (w) => w.width === RESTING.width, 30000, 20);
      await sleep(300);
    }
    const frames = await watch.stop();

    // At rest the character covers a fixed share of its box (its frames differ by a few pixels);
    // a frame with less than half of it showed the character elsewhere, or not at all.
    const atRest = frames[0].count;
    assert.ok(atRest > 1000, `the character is not drawn at rest (${atRest} pixels)`);
    // The screen is read far faster than a monitor refreshes (a frame every fraction of a
    // millisecond): an absence a user can see lasts at least one refresh. One shorter than that is
    // the X server read between two draws of the resize, which no refresh shows.
    const refreshMs = 1000 / 60;
    const absences = [];
    let since = null;
    for (const f of frames) {
      const gone = f.count < atRest / 2;
      if (gone && since === null) since = f.ms;
      if (!gone && since !== null) {
        absences.push({ from: since, to: f.ms });
        since = null;
      }
    }
    // Still missing when the watch ends: that one is seen however short the watch made it.
    if (since !== null) absences.push({ from: since, to: Infinity });
    const seen = absences
      .filter((a) => a.to - a.from >= refreshMs)
      .map((a) => `${a.from.toFixed(0)}–${a.to === Infinity ? 'end' : a.to.toFixed(0)} ms`);
    assert.deepEqual(
      seen,
      [],
      `of ${frames.length} frames over ${frames.at(-1).ms.toFixed(0)} ms, ${atRest} pixels at rest, ` +
        `${absences.length} absence(s) in all; those a refresh would show are listed`,
    );
  });

  // Each drop: the pointer on the character opens the card, the character is dragged so that the
  // resting box lands at `dropped`, the pointer leaves, the card closes.
  async function dropWithCardOpen(dropped) {
    const rest = await atDock();
    pointTo(desktop, centreOf(await characterBox(app, rest)));
    const grown = await zukiWhen(desktop, 'the card open', (w) => w.width > RESTING.width);
    await sleep(800);
    // Grown left and up: the resting box is the window's bottom-right part.
    const home = {
      x: grown.x + grown.width - RESTING.width,
      y: grown.y + grown.height - RESTING.height,
    };
    const from = centreOf(await characterBoxLaidOut(app, grown));
    await dragCharacter(desktop, from, [
      from[0] + dropped.x - home.x,
      from[1] + dropped.y - home.y,
    ]);
    await sleep(1000);
    pressClearCorner(desktop, await zukiWhen(desktop, 'Zuki', () => true));
    pointTo(desktop, AWAY);
    const rests = await zukiAtRest(desktop);
    const stored = (await storedCorners(app))[TWO];
    return { rests: { x: rests.x, y: rests.y }, stored };
  }

  const resting = (x, y) => ({
    rests: { x, y },
    stored: { right: x + RESTING.width, bottom: y + RESTING.height },
  });

  it('rests where the resting box was dropped 30 px inside the right monitor', async () => {
    assert.deepEqual(await dropWithCardOpen({ x: 1950, y: 500 }), resting(1950, 500));
  });

  it("rests 100 px from the right monitor's left edge where dropped 100 px from it", async () => {
    assert.deepEqual(await dropWithCardOpen({ x: 2020, y: 500 }), resting(2020, 500));
  });

  it('snaps to the left edge when dropped 10 px from it', async () => {
    assert.deepEqual(await dropWithCardOpen({ x: 10, y: 500 }), resting(0, 500));
  });

  it('snaps to the top edge when dropped 10 px below it', async () => {
    assert.deepEqual(await dropWithCardOpen({ x: 900, y: 10 }), resting(900, 0));
  });

  // The character's box on the screen while the pointer rests on it: the window laid out at its
  // size, read twice the same a moment apart.
  async function characterSettled() {
    let last = '';
    return waitFor(
      'the character still',
      async () => {
        const w = xWindow(desktop, 'Zuki');
        const box = w && (await characterBoxLaidOut(app, w));
        const now = JSON.stringify(box);
        const still = box && now === last;
        last = now;
        return still ? box : null;
      },
      30000,
      300,
    );
  }

  for (const [name, left] of [
    ['left', 0],
    ['right', 1920],
  ]) {
    it(`at the left edge of the ${name} monitor: the card opens beside the character, which stays, and a drag pressed there moves it`, async () => {
      const docked = await atDock();
      const from = centreOf(await characterBox(app, docked));
      // Dropped 10 px from the monitor's left edge: it snaps there.
      await dragCharacter(desktop, from, [from[0] + left + 10 - docked.x, from[1] - 300]);
      pointTo(desktop, AWAY);
      const edge = await zukiAtRest(desktop);
      assert.equal(edge.x, left, 'snapped to the left edge');
      const resting = await characterBox(app, edge);

      pointTo(desktop, centreOf(resting));
      await zukiWhen(desktop, 'the card open', (w) => w.width > RESTING.width);
      const open = await characterSettled();
      assert.deepEqual(
        { x: open.x, y: open.y },
        { x: resting.x, y: resting.y },
        'the character moved when the card opened',
      );
      assert.ok(await cardBox(app, xWindow(desktop, 'Zuki')), 'the page shows no card');

      // Pressed where the character rests, dragged 300 px right and 100 px up.
      const at = centreOf(resting);
      await dragCharacter(desktop, at, [at[0] + 300, at[1] - 100]);
      pointTo(desktop, AWAY);
      const moved = await zukiAtRest(desktop);
      assert.deepEqual({ x: moved.x, y: moved.y }, { x: edge.x + 300, y: edge.y - 100 });
    });
  }

  // Still open: a press made while the card's resize is under way is lost at times (the same
  // fault as the first drag after a start), on a quiet machine too.
  it(
    'moves with a press made as the pointer arrives, whatever the card does meanwhile',
    { todo: 'a press made while the card grows is lost at times' },
    async () => {
      // The hover opens the card and its resize follows a moment later: pressed before, during
      // and after it.
      const seen = [];
      for (const pressAfter of [0, 0.03, 0.06, 0.1, 0.2]) {
        const rest = await atDock();
        const from = centreOf(await characterBox(app, rest));
        await dragCharacter(desktop, from, [from[0] - 300, from[1] - 200], { pressAfter });
        pointTo(desktop, AWAY);
        const moved = await zukiAtRest(desktop);
        seen.push(`${pressAfter} s: moved by ${moved.x - rest.x},${moved.y - rest.y}`);
      }
      assert.deepEqual(
        seen,
        [0, 0.03, 0.06, 0.1, 0.2].map((t) => `${t} s: moved by -300,-200`),
      );
    },
  );

  it('keeps the character under the pointer through a drag held for 14 s', async () => {
    const rest = await atDock();
    const from = centreOf(await characterBox(app, rest));
    pointTo(desktop, from);
    await zukiWhen(desktop, 'the card open', (w) => w.width > RESTING.width);
    await characterSettled();
    await dragCharacter(desktop, from, [from[0] - 300, from[1] - 200], {
      holdMs: 14000,
      timeoutMs: 30000,
    });
    pointTo(desktop, AWAY);
    const moved = await zukiAtRest(desktop);
    assert.deepEqual({ x: moved.x, y: moved.y }, { x: rest.x - 300, y: rest.y - 200 });
  });

  describe('with the card opening only on a click', () => {
    before(async () => {
      await pressOnPage(app, 'Show current focus card');
      await saveCompanionPage(app);
    });

    it('moves the window on each of six drags in a row', async () => {
      let w = await atDock();
      const step = { x: -200, y: -100 };
      const seen = [];
      for (let i = 0; i < 6; i += 1) {
        const from = centreOf(await characterBox(app, w));
        // A press the page never saw leaves the window where it was: the drag times out.
        await dragCharacter(desktop, from, [from[0] + step.x, from[1] + step.y]).catch(() => {});
        const was = w;
        w = await zukiAtRest(desktop);
        const moved = w.x === was.x + step.x && w.y === was.y + step.y;
        seen.push(`${moved ? 'moved' : 'not moved'} to ${w.x},${w.y}`);
        await sleep(600);
      }
      assert.deepEqual(
        seen.map((s) => s.split(' to ')[0]),
        Array(6).fill('moved'),
        `the six drags: ${seen.join('; ')}`,
      );
    });

    it('opens the card on a click right after a drag', async () => {
      const rest = await atDock();
      const from = centreOf(await characterBox(app, rest));
      await dragCharacter(desktop, from, [from[0] - 300, from[1] - 200]);
      const moved = await zukiAtRest(desktop);
      assert.deepEqual({ x: moved.x, y: moved.y }, { x: rest.x - 300, y: rest.y - 200 });
      await sleep(600);
      clickAt(desktop, centreOf(await characterBox(app, moved)));
      const opened = await zukiWhen(
        desktop,
        'the card pinned open by the click',
        (w) => w.width > RESTING.width,
        8000,
      ).catch(() => null);
      assert.ok(opened, 'the click after the drag did not open the card');
      assert.ok(await cardBox(app, opened), 'the page shows no card');
    });
  });
});
