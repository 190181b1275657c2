import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { NudgeAction } from '../shared/host';
import { makeNudge } from '../shared/companion/snapshotTesting';
import { SpeechBubble } from './SpeechBubble';

const T = 1_000_000;

describe('SpeechBubble', () => {
  it.each([
    ['above', 'right', 42, ['answers', 'name', 'body'], 'right', '36px'],
    ['below', 'left', 5, ['body', 'name', 'answers'], 'left', '8px'],
  ] as const)(
    '%s the character on its %s: order and tail',
    (placement, side, centre, order, tailSide, offset) => {
      const { container } = render(
        <SpeechBubble
          nudge={makeNudge({ shownAtMs: T })}
          now={T}
          onAnswer={() => {}}
          placement={placement}
          side={side}
          tailCentre={centre}
        />,
      );
      const parts = [...(container.firstChild as HTMLElement).children].map((el) =>
        el.querySelector('[data-testid="bubble-bar"]')
          ? 'body'
          : el.textContent === 'Zuki'
            ? 'name'
            : 'answers',
      );
      expect(parts).toEqual(order);
      expect(screen.getByTestId('bubble-tail').style.getPropertyValue(tailSide)).toBe(offset);
    },
  );

  it.each([
    ['Later', 'dismiss', false],
    ['Wrap Up', 'secondary', true],
  ] as const)('a secondary "%s" answers %s (close button: %s)', (secondary, action, close) => {
    const answers: NudgeAction[] = [];
    render(
      <SpeechBubble
        nudge={makeNudge({ secondary, lessOften: true })}
        now={T}
        onAnswer={(a) => answers.push(a)}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: secondary }));
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    fireEvent.click(screen.getByRole('button', { name: 'Less often' }));
    expect(answers).toEqual([action, 'primary', 'lessOften']);
    expect(screen.queryByRole('button', { name: 'Dismiss' }) !== null).toBe(close);
  });

  it('shows only the primary without a secondary or less-often', () => {
    render(
      <SpeechBubble
        nudge={makeNudge({ secondary: null, lessOften: false, expiresAtMs: null })}
        now={T + 60_000}
        onAnswer={() => {}}
      />,
    );
    expect(
      screen.getAllByRole('button').map((b) => b.textContent || b.getAttribute('aria-label')),
    ).toEqual(['Start', 'Dismiss']);
    expect(screen.getByTestId('bubble-bar').style.width).toBe('100%');
  });
});
