import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import { TitleBar } from './TitleBar';

let host: FakeHost;

beforeEach(() => {
  host = installFakeHost({
    commands: {
      'window:is_maximized': () => false,
      'window:start_dragging': () => null,
    },
  });
});
afterEach(() => host.uninstall());

/** The bar's left group and its items in order: dot, name, divider, status chip. */
function leftGroup() {
  render(<TitleBar companionState="IDLE" />);
  const group = screen.getByText('TAVRIN').closest('div');
  if (!group) throw new Error('the title bar has no left group');
  const [dot, name, divider, chip] = Array.from(group.children);
  if (!dot || !name || !divider || !chip) throw new Error('the left group lacks an item');
  return { group, dot, name, divider, chip };
}

interface Case {
  what: string;
  pick: (parts: ReturnType<typeof leftGroup>) => Element;
  drags: boolean;
}

const CASES: Case[] = [
  { what: 'the gaps between the left items', pick: (p) => p.group, drags: true },
  { what: 'the product name', pick: (p) => p.name, drags: true },
  { what: 'the status chip', pick: (p) => p.chip, drags: true },
  { what: 'the dot', pick: (p) => p.dot, drags: false },
  { what: 'the divider', pick: (p) => p.divider, drags: false },
];

describe('TitleBar dragging', () => {
  it.each(CASES)('a press on $what drags: $drags', async ({ pick, drags }) => {
    fireEvent.mouseDown(pick(leftGroup()), { button: 0 });
    await Promise.resolve();
    expect(host.calls('window:start_dragging')).toHaveLength(drags ? 1 : 0);
  });
});
