import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { COMPANION_EVENTS } from '../shared/host';
import { makeSnapshot, makeSnapshotSession } from '../shared/companion/snapshotTesting';
import { installFakeHost } from '../shared/host/testing';
import type { FakeHost } from '../shared/host/testing';
import { FocusCard, TimerPill } from './FocusCard';

const T = Date.parse('2026-03-10T09:00:00.000Z');
let host: FakeHost;
beforeEach(() => {
  host = installFakeHost({ label: 'zuki', commands: { set_zuki_visible: () => null } });
});
afterEach(() => host.uninstall());

const commands = () =>
  host
    .calls('event:emit')
    .filter((a) => a.event === COMPANION_EVENTS.command)
    .map((a) => a.payload);
const flush = () => new Promise((r) => setTimeout(r, 0));

describe('FocusCard', () => {
  it('shows the sleeping line while snoozed, wakes on a click, and offers no snooze', async () => {
    const snapshot = makeSnapshot({
      session: makeSnapshotSession(T),
      state: 'FOCUSING',
      snoozedUntilMs: T + 3_600_000,
    });
    render(<FocusCard snapshot={snapshot} now={T} onSnoozed={() => {}} />);
    expect(screen.getByText(/^Sleeping until /)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Snooze Zuki' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Pause focus' })).toBeTruthy();
    fireEvent.click(screen.getByText('(Click to wake)'));
    await flush();
    expect(commands()).toEqual([{ type: 'wake' }]);
  });

  it('picks a snooze option from its menu, then tells the window to close', async () => {
    let snoozed = 0;
    render(
      <FocusCard
        snapshot={makeSnapshot({ settings: { defaultSnooze: '15m' } })}
        now={T}
        onSnoozed={() => (snoozed += 1)}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Snooze Zuki' }));
    const menu = screen.getByRole('menu', { name: 'Snooze Zuki' });
    const items = within(menu).getAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual([
      '15 minutesQuick meeting / standup',
      '1 hourDeep off-screen reading',
      'Until tomorrow morningWrap up for today',
    ]);
    expect(document.activeElement).toBe(items[0]);
    fireEvent.click(items[2]!);
    await flush();
    expect(commands()).toEqual([{ type: 'snooze', option: 'tomorrow' }]);
    expect(snoozed).toBe(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('draws the progress of a planned session in the tone of its state', () => {
    const paused = makeSnapshotSession(T, {
      status: 'paused',
      segmentStartedAt: null,
      elapsedSeconds: 375,
      pauseReason: 'manual',
    });
    const { rerender } = render(
      <FocusCard
        snapshot={makeSnapshot({ session: paused, state: 'PAUSED' })}
        now={T}
        onSnoozed={() => {}}
      />,
    );
    const bar = screen.getByTestId('card-progress');
    expect(bar.style.width).toBe('25%');
    expect(bar.className).toContain('bg-recovery');
    rerender(
      <FocusCard
        snapshot={makeSnapshot({
          session: makeSnapshotSession(T, { plannedDurationSeconds: null }),
          state: 'FOCUSING',
        })}
        now={T}
        onSnoozed={() => {}}
      />,
    );
    expect(screen.queryByTestId('card-progress')).toBeNull();
  });

  it('cuts a long mission title and keeps it whole as the tooltip, with the returns in the header', () => {
    const title = 'Write the quarterly report for the board with every figure checked twice';
    render(
      <FocusCard
        snapshot={makeSnapshot({ missionTitle: title, returns: 3 })}
        now={T}
        onSnoozed={() => {}}
      />,
    );
    expect(screen.getByTitle(title).className).toContain('truncate');
    expect(screen.getByText('Zuki · ↩ 3')).toBeTruthy();
  });

  it('hides the companion through the host', async () => {
    render(<FocusCard snapshot={makeSnapshot()} now={T} onSnoozed={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Hide Zuki' }));
    await flush();
    expect(host.calls('set_zuki_visible')).toEqual([{ visible: false }]);
  });
});

describe('TimerPill', () => {
  it.each([
    ['25-minute session 10 s in', false, '24:50left'],
    ['the same, compact at scale 2', true, '25m'],
  ])('%s', (_, compact, text) => {
    const snapshot = makeSnapshot({ session: makeSnapshotSession(T), state: 'FOCUSING' });
    const { container } = render(
      <TimerPill snapshot={snapshot} now={T + 10_000} compact={compact} />,
    );
    expect(container.textContent).toBe(text);
  });

  it('keeps its empty slot without a session', () => {
    const { container } = render(<TimerPill snapshot={null} now={T} compact={false} />);
    expect(container.textContent).toBe('');
    expect((container.firstChild as HTMLElement).className).toContain('h-5');
  });
});
