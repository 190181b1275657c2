import { act, fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { formatTimeOfDay } from '../../shared/dates';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { renderOn } from '../testing/storeTree';
import { deferred, makeSession, makeSessionContext } from '../testing/builders';
import { WelcomeBackDialog } from './WelcomeBackDialog';

let app: AppStore;
const from = '2026-03-02T09:00:00.000Z';
const to = '2026-03-02T10:02:05.000Z';
const resolveAway = vi.fn<(r: string) => Promise<void>>();

beforeEach(() => {
  app = createAppStore();
  resolveAway.mockReset().mockResolvedValue(undefined);
  app.setState({
    activeSession: makeSession({ status: 'paused', pauseReason: 'away' }),
    sessionContext: makeSessionContext({
      pendingGap: { source: 'sleep', from, to, seconds: 3725 },
    }),
    resolveAway,
  });
});

describe('WelcomeBackDialog', () => {
  it('asks how to count the time, with the first choice focused', () => {
    renderOn(app, <WelcomeBackDialog />);
    const dialog = screen.getByRole('dialog', { name: 'Welcome back' });
    expect(dialog.textContent).toContain(
      `You were away for 1 h 2 min 5 s (${formatTimeOfDay(new Date(from))} – ${formatTimeOfDay(new Date(to))}). How should we count that time?`,
    );
    const choices = screen
      .getAllByRole('button')
      .filter((b) => b.closest('[role=dialog]') && b.getAttribute('aria-label') === null);
    expect(choices.map((b) => b.textContent)).toEqual([
      'I took a breakNot counted as focus.',
      'I was still focusedAdds 1 h 2 min 5 s of focus to this session.',
      'I got distractedLogged as a return. Not counted as focus.',
      'End the sessionKeeps the focus from before you left.',
    ]);
    expect(document.activeElement).toBe(choices[0]);
    expect(dialog.textContent).toContain(
      'Not sure yet? Close this — the session stays paused until you decide.',
    );
  });

  it('confirms before counting the time as focus, and can go back', async () => {
    renderOn(app, <WelcomeBackDialog />);
    fireEvent.click(screen.getByRole('button', { name: /I was still focused/ }));
    expect(screen.getByText('Count 1 h 2 min 5 s as focus on this session?')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Yes, count 1 h 2 min 5 s');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(resolveAway).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: /I was still focused/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Yes, count 1 h 2 min 5 s' }));
    await act(() => Promise.resolve());
    expect(resolveAway).toHaveBeenCalledWith('focus');
  });

  it('disables every choice while one is written', async () => {
    const write = deferred();
    resolveAway.mockReturnValue(write.promise);
    renderOn(app, <WelcomeBackDialog />);
    fireEvent.click(screen.getByRole('button', { name: /I got distracted/ }));
    for (const name of [/I took a break/, /I was still focused/, /End the session/]) {
      expect(screen.getByRole<HTMLButtonElement>('button', { name }).disabled).toBe(true);
    }
    write.resolve();
    await act(() => Promise.resolve());
    expect(resolveAway).toHaveBeenCalledWith('distracted');
  });

  it('Escape defers it; the session stays paused away', () => {
    renderOn(app, <WelcomeBackDialog />);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(app.getState().awayPromptDeferred).toBe(true);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(resolveAway).not.toHaveBeenCalled();
  });

  it('shows nothing without time away', () => {
    app.setState({ sessionContext: makeSessionContext() });
    renderOn(app, <WelcomeBackDialog />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
