import { describe, expect, it } from 'vitest';
import { hasCloseButton, remainingFraction, secondaryAction, tailOffset } from './bubble';
import { makeNudge } from './snapshotTesting';

describe('the speech bubble rules', () => {
  const shown = 1_000_000;
  it.each([
    ['just shown', makeNudge({ shownAtMs: shown }), shown, 1],
    ['2000 ms left', makeNudge({ shownAtMs: shown }), shown + 6000, 0.25],
    ['expired', makeNudge({ shownAtMs: shown }), shown + 9000, 0],
    ['persistent, long after', makeNudge({ expiresAtMs: null }), shown + 3_600_000, 1],
  ])('the bar of a nudge %s', (_, nudge, now, fraction) =>
    expect(remainingFraction(nudge, now)).toBe(fraction),
  );

  it.each([
    ['Later', false, 'dismiss'],
    ['Dismiss', false, 'dismiss'],
    ['Wrap Up', true, 'secondary'],
    ['Finish', true, 'secondary'],
  ] as const)('a secondary "%s": close button %s, answers %s', (secondary, close, action) => {
    expect(hasCloseButton(makeNudge({ secondary }))).toBe(close);
    expect(secondaryAction(secondary)).toBe(action);
  });

  it('has a close button when there is no secondary', () => {
    expect(hasCloseButton(makeNudge({ secondary: null }))).toBe(true);
  });

  it.each([
    [42, 36],
    [38, 32],
    [14, 8],
    [5, 8],
  ])('a tail centred %i px from the side starts %i px from it', (centre, offset) =>
    expect(tailOffset(centre)).toBe(offset),
  );
});
