import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMPANION_EVENTS } from '../../shared/host';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import type { CompanionSettings } from '../../shared/companion/settings';
import { setStorageUser } from '../../shared/companion/storageUser';
import { fakeMonitor } from '../../shared/companion/placementTesting';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import { USER_A } from '../data/testing/harness';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { renderOn } from '../testing/storeTree';
import { openWorkDb } from '../testing/workDb';
import { CompanionPage } from './CompanionPage';
import {
  displayLabel,
  followSaved,
  restoreDefaults,
  settingsEqual,
  statusLine,
} from './companionDraft';

let app: AppStore;
const settings = (over: Partial<CompanionSettings> = {}): CompanionSettings => ({
  ...DEFAULT_COMPANION_SETTINGS,
  ...over,
});

describe('the draft against the saved settings', () => {
  const saved = settings({ scale: 4 });
  it.each([
    ['an untouched draft follows a save made elsewhere', saved, saved, settings(), settings()],
    [
      'a draft with unsaved changes keeps them',
      settings({ scale: 2 }),
      saved,
      settings({ clickThrough: true }),
      settings({ scale: 2 }),
    ],
    [
      'but takes the less-often levels, which no control edits',
      settings({ scale: 2 }),
      saved,
      settings({ scale: 4, lessOften: { planned_end: 1 } }),
      settings({ scale: 2, lessOften: { planned_end: 1 } }),
    ],
  ])('%s', (_, draft, baseline, next, expected) => {
    expect(followSaved(draft, baseline, next)).toEqual(expected);
  });

  it.each([
    ['the same values', settings(), settings(), true],
    ['another scale', settings(), settings({ scale: 2 }), false],
    [
      'less often written out or left out at 0',
      settings({ lessOften: { planned_end: 0 } }),
      settings(),
      true,
    ],
    ['less often at another level', settings({ lessOften: { break_over: 1 } }), settings(), false],
  ])('%s: equal %s', (_, a, b, equal) => expect(settingsEqual(a, b)).toBe(equal));

  it('restores the defaults but keeps the less-often levels', () => {
    const draft = settings({ scale: 4, opacity: 40, lessOften: { mission_reminder: 2 } });
    expect(restoreDefaults(draft)).toEqual(settings({ lessOften: { mission_reminder: 2 } }));
  });

  it.each([
    [{ kind: 'error', message: 'x' } as const, true, 'x'],
    [
      { kind: 'saved' } as const,
      true,
      'Unsaved changes: the preview shows them; Zuki updates when you apply.',
    ],
    [{ kind: 'saved' } as const, false, 'Applied. Saved on this device.'],
    [{ kind: 'idle' } as const, false, 'Saved on this device.'],
  ])('status %o with unsaved %s reads "%s"', (status, unsaved, text) => {
    expect(statusLine(status, unsaved).text).toBe(text);
  });

  it.each([
    ['\\\\.\\DISPLAY2', 0, 'Display 2'],
    ['display12', 3, 'Display 12'],
    ['QUILLET-LEFT', 0, 'Display 1'],
    ['QUILLET-RIGHT', 1, 'Display 2'],
    [null, 2, 'Display 3'],
  ])('%s at %i is labelled %s', (name, index, label) =>
    expect(displayLabel(name, index)).toBe(label),
  );
});

describe('CompanionPage', () => {
  let host: FakeHost;
  const saveBar = () => screen.getByRole('button', { name: /Save & Apply Changes/ });
  const status = () => screen.getAllByRole('status')[0]!.textContent;
  const switchOf = (name: string) => screen.getByRole('switch', { name });
  const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

  beforeEach(() => {
    app = createAppStore();
    host = installFakeHost({
      commands: {
        'window:available_monitors': () => [
          fakeMonitor('\\\\.\\DISPLAY1', 0, 0, 1920, 1080, 40),
          fakeMonitor('\\\\.\\DISPLAY2', 1920, 0, 2560, 1440),
        ],
      },
    });
  });
  afterEach(() => host.uninstall());

  function open(saved = settings(), over: Record<string, unknown> = {}) {
    const save = vi.fn((next: CompanionSettings) => {
      app.setState({ companionSettings: { ...next } });
      return Promise.resolve();
    });
    app.setState({ companionSettings: saved, saveCompanionSettings: save, ...over });
    renderOn(app, <CompanionPage />);
    return save;
  }

  it('opens on the saved settings with nothing to save; a change and its undo leave it so', () => {
    open(settings({ scale: 4 }));
    expect(status()).toBe('Saved on this device.');
    expect(saveBar()).toHaveProperty('disabled', true);
    const scale = within(screen.getByRole('radiogroup', { name: 'Render scale' }));
    expect(scale.getByRole('radio', { checked: true }).textContent).toContain('4× High DPI');
    fireEvent.click(scale.getByText('2× Compact'));
    expect(status()).toContain('Unsaved changes');
    expect(saveBar()).toHaveProperty('disabled', false);
    fireEvent.click(scale.getByText('4× High DPI'));
    expect(status()).toBe('Saved on this device.');
  });

  it('saves the draft, says so, and the next edit brings the unsaved line back', async () => {
    const save = open();
    fireEvent.click(switchOf('Auto-hide in fullscreen'));
    fireEvent.click(saveBar());
    await flush();
    expect(save).toHaveBeenCalledWith(settings({ autoHideFullscreen: false }));
    expect(status()).toBe('Applied. Saved on this device.');
    expect(saveBar()).toHaveProperty('disabled', true);
    fireEvent.click(switchOf('Auto-hide in fullscreen'));
    expect(status()).toContain('Unsaved changes');
  });

  it('keeps the draft after a failed save, and the next edit clears the message', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    open(settings(), { saveCompanionSettings: () => Promise.reject(new Error('busy')) });
    fireEvent.click(switchOf('Click-through mode'));
    fireEvent.click(saveBar());
    await flush();
    expect(status()).toBe("Couldn't save on this device. Nothing changed; try again.");
    expect(error).toHaveBeenCalledWith('[companion] save', expect.any(Error));
    expect(switchOf('Click-through mode').getAttribute('aria-checked')).toBe('true');
    expect(saveBar()).toHaveProperty('disabled', false);
    fireEvent.click(switchOf('Ctrl+Alt+K shortcut'));
    expect(status()).toContain('Unsaved changes');
  });

  it('restores defaults: nothing unsaved when they are saved, the defaults previewed otherwise', () => {
    open(settings({ lessOften: { planned_end: 3 } }));
    fireEvent.click(screen.getByRole('button', { name: 'Restore Defaults' }));
    expect(status()).toBe('Saved on this device.');
    fireEvent.click(switchOf('Auto-hide in fullscreen'));
    fireEvent.click(screen.getByRole('button', { name: 'Restore Defaults' }));
    expect(status()).toBe('Saved on this device.');
  });

  it('names Ctrl + Alt + K in the click-through help only while the shortcut is on', () => {
    open();
    const help = () => screen.getByText(/mouse clicks pass through Zuki/).textContent;
    expect(help()).not.toContain('Ctrl + Alt + K');
    fireEvent.click(switchOf('Ctrl+Alt+K shortcut'));
    expect(help()).toContain('or Ctrl + Alt + K.');
  });

  it('shows a refused shortcut whatever the draft holds', () => {
    open(settings(), { shortcutError: 'Ctrl+Alt+K is already used by another app.' });
    expect(screen.getByText('Ctrl+Alt+K is already used by another app.')).toBeTruthy();
  });

  it('lists the displays, marks the one Zuki is on and docks on a press', async () => {
    open(settings(), { zukiVisible: true, zukiMonitor: '\\\\.\\DISPLAY2' });
    await flush();
    const group = within(screen.getByRole('radiogroup', { name: 'Display for Zuki' }));
    expect(group.getAllByRole('radio').map((r) => r.textContent)).toEqual([
      'Display 11920×1080',
      'Display 2 (Active)2560×1440',
    ]);
    expect(screen.getByText('Display 2 · 2560×1440')).toBeTruthy();
    fireEvent.click(group.getAllByRole('radio')[0]!);
    fireEvent.click(screen.getByRole('button', { name: /Reset to bottom-right/ }));
    await flush();
    const docks = host
      .calls('event:emit')
      .filter((a) => a.event === COMPANION_EVENTS.dock)
      .map((a) => a.payload);
    expect(docks).toEqual([{ monitor: '\\\\.\\DISPLAY1' }, { monitor: '\\\\.\\DISPLAY2' }]);
  });

  it.each([
    ['Preview state', 'ArrowRight', 'Focusing', 'Focusing state active'],
    ['Preview state', 'ArrowLeft', 'Completed', 'Iteration complete'],
    ['Render scale', 'ArrowDown', '4× High DPI', 'Unsaved changes'],
    ['Render scale', 'ArrowUp', '2× Compact', 'Unsaved changes'],
    ['Nudge cadence', 'ArrowRight', 'Normal (Gentle)', 'Unsaved changes'],
    // One pack: the choice comes round to itself and the draft stays as saved.
    ['Companion', 'ArrowDown', 'Zuki the Frog', 'Saved on this device.'],
  ])('%s: %s moves the choice to %s', (name, key, label, shows) => {
    open();
    const group = within(screen.getByRole('radiogroup', { name }));
    const from = group.getByRole('radio', { checked: true });
    from.focus();
    fireEvent.keyDown(from, { key });
    const to = group.getByRole('radio', { checked: true });
    expect(to.textContent).toContain(label);
    expect(document.activeElement).toBe(to);
    expect(screen.getAllByText(new RegExp(shows)).length).toBeGreaterThan(0);
  });

  it('docks Zuki on the next display with an arrow key, wrapping round', async () => {
    open(settings(), { zukiVisible: true, zukiMonitor: '\\\\.\\DISPLAY2' });
    await flush();
    const active = within(screen.getByRole('radiogroup', { name: 'Display for Zuki' })).getByRole(
      'radio',
      { checked: true },
    );
    active.focus();
    fireEvent.keyDown(active, { key: 'ArrowRight' });
    await flush();
    const docks = host
      .calls('event:emit')
      .filter((a) => a.event === COMPANION_EVENTS.dock)
      .map((a) => a.payload);
    expect(docks).toEqual([{ monitor: '\\\\.\\DISPLAY1' }]);
  });

  it('checks no display before Zuki reported one, and offers to show a hidden Zuki', async () => {
    open(settings(), { zukiVisible: false, zukiMonitor: null });
    await flush();
    expect(
      screen.queryAllByRole('radio', { checked: true }).map((r) => r.textContent),
    ).not.toContain(expect.stringContaining('Active'));
    expect(screen.getByText('Hidden')).toBeTruthy();
    host.setCommand('set_zuki_visible', () => null);
    fireEvent.click(screen.getByRole('button', { name: 'Show Zuki' }));
    await flush();
    expect(host.calls('set_zuki_visible')).toEqual([{ visible: true }]);
    expect(screen.getByText('Hidden')).toBeTruthy();
  });

  it('follows click-through turned off from the tray, unless the draft has unsaved changes', () => {
    open(settings({ clickThrough: true }));
    act(() => app.setState({ companionSettings: settings({ clickThrough: false }) }));
    expect(switchOf('Click-through mode').getAttribute('aria-checked')).toBe('false');

    act(() => app.setState({ companionSettings: settings({ clickThrough: true }) }));
    fireEvent.click(switchOf('Auto-hide in fullscreen'));
    act(() => app.setState({ companionSettings: settings({ clickThrough: false }) }));
    expect(switchOf('Click-through mode').getAttribute('aria-checked')).toBe('true');
  });

  it('keeps an emptied time field at its time', () => {
    open();
    const start = screen.getByLabelText<HTMLInputElement>('Start time');
    fireEvent.change(start, { target: { value: '' } });
    expect(start.value).toBe('23:00');
    expect(status()).toBe('Saved on this device.');
  });
});

describe('CompanionPage on the real data store', () => {
  beforeEach(() => {
    app = createAppStore();
    setStorageUser(USER_A);
  });
  afterEach(() => {
    setStorageUser(null);
    localStorage.clear();
  });

  it('keeps a "Less often" answered during unsaved edits through the save', async () => {
    const w = await openWorkDb();
    try {
      w.host.setCommand('window:available_monitors', () => []);
      await app.getState().init(() => Promise.resolve(w.db));
      renderOn(app, <CompanionPage />);
      fireEvent.click(screen.getByRole('switch', { name: 'Auto-hide in fullscreen' }));
      await act(() => app.getState().lessOftenNudge('mission_reminder'));
      expect(app.getState().companionSettings.lessOften).toEqual({ mission_reminder: 1 });

      fireEvent.click(screen.getByRole('button', { name: /Save & Apply Changes/ }));
      await waitFor(
        () =>
          expect(screen.getAllByRole('status')[0]!.textContent).toBe(
            'Applied. Saved on this device.',
          ),
        { timeout: 5000 },
      );
      const stored = app.getState().companionSettings;
      expect(stored.autoHideFullscreen).toBe(false);
      expect(stored.lessOften).toEqual({ mission_reminder: 1 });
    } finally {
      await w.stop();
    }
  });
});
