import { fireEvent, render, screen, within } from '@testing-library/react';
import { useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import {
  Button,
  Checkbox,
  ChoiceGroup,
  Field,
  INPUT_STYLE,
  Modal,
  ProgressBar,
  ProgressRing,
  STAYS_USABLE,
} from './index';
import type { ChoiceOption } from './index';
import { fillTiming } from './progress';

describe('ProgressBar', () => {
  it.each([
    [0.5, 50],
    [0.125, 13],
    [1.4, 100],
    [-0.2, 0],
  ])('shows %d as %d %%', (value, percent) => {
    render(<ProgressBar value={value} label="Goal progress" />);
    const bar = screen.getByRole('progressbar', { name: 'Goal progress' });
    expect(bar.getAttribute('aria-valuenow')).toBe(String(percent));
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(`${percent}%`);
  });

  it.each([
    [0, undefined],
    [1, 'steps(2, jump-end)'],
    [-1, 'steps(2, jump-end)'],
    [2.5, 'steps(5, jump-end)'],
    [14, 'steps(28, jump-end)'],
    [15, undefined],
    [-60, undefined],
  ])('moves the fill by %d %% with %s', (delta, timing) => {
    expect(fillTiming(delta)).toBe(timing);
  });

  it('steps a small change and keeps a large one smooth', () => {
    const view = render(<ProgressBar value={0.4} label="Session progress" />);
    const fill = () => screen.getByRole('progressbar').firstElementChild as HTMLElement;
    expect(fill().style.transitionTimingFunction).toBe('');
    view.rerender(<ProgressBar value={0.41} label="Session progress" />);
    expect(fill().style.transitionTimingFunction).toBe('steps(2, jump-end)');
    // The step count follows the last change, not the distance from the first value.
    view.rerender(<ProgressBar value={0.43} label="Session progress" />);
    expect(fill().style.transitionTimingFunction).toBe('steps(4, jump-end)');
    view.rerender(<ProgressBar value={0.9} label="Session progress" />);
    expect(fill().style.transitionTimingFunction).toBe('');
    expect(fill().style.width).toBe('90%');
  });
});

describe('ProgressRing', () => {
  it.each([
    [null, '—'],
    [0.125, '13%'],
    [2, '100%'],
  ])('shows %s as %s', (value, text) => {
    render(<ProgressRing value={value} label="Month" />);
    expect(screen.getByRole('img', { name: 'Month' }).textContent).toBe(text);
  });
});

describe('Button and Checkbox', () => {
  it('never submits a form', () => {
    const submit = vi.fn((event: Event) => event.preventDefault());
    render(
      <form onSubmit={(e) => submit(e.nativeEvent)}>
        <Button>Save</Button>
      </form>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(submit).not.toHaveBeenCalled();
  });

  it('reports the new value of a checkbox', () => {
    const onChange = vi.fn();
    render(<Checkbox checked={false} onChange={onChange} label="Done" />);
    const box = screen.getByRole('checkbox', { name: 'Done' });
    expect(box.getAttribute('aria-checked')).toBe('false');
    fireEvent.click(box);
    expect(onChange).toHaveBeenCalledWith(true);
  });
});

describe('Field', () => {
  it('labels its control and shows an error only when there is one', () => {
    const { rerender } = render(
      <Field label="Task">
        <input className={INPUT_STYLE} />
      </Field>,
    );
    expect(screen.getByLabelText('Task').tagName).toBe('INPUT');
    expect(screen.getByText('Task').parentElement?.childElementCount).toBe(2);
    rerender(
      <Field label="Task" error="Give the task a short name">
        <input className={INPUT_STYLE} />
      </Field>,
    );
    expect(screen.getByText('Give the task a short name')).toBeDefined();
  });
});

function ModalHarness({ onClose }: { onClose: () => void }) {
  const [open, setOpen] = useState(true);
  return open ? (
    <Modal
      title="New goal"
      onClose={() => {
        onClose();
        setOpen(false);
      }}
    >
      <p>Plan the month</p>
      <input aria-label="Title" />
    </Modal>
  ) : null;
}

describe('Modal', () => {
  it('focuses its first field and closes on Escape', () => {
    const onClose = vi.fn();
    render(<ModalHarness onClose={onClose} />);
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Title' }));
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes on a press on the backdrop but not inside the dialog', () => {
    const onClose = vi.fn();
    render(<ModalHarness onClose={onClose} />);
    const dialog = screen.getByRole('dialog', { name: 'New goal' });
    fireEvent.mouseDown(screen.getByText('Plan the month'));
    fireEvent.mouseDown(dialog);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(dialog.parentElement as HTMLElement);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes from its Close dialog button', () => {
    const onClose = vi.fn();
    render(<ModalHarness onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

/** A window in miniature: a title bar and a notice that stay usable, a sidebar and a page. */
function Window({ children }: { children: ReactNode }) {
  return (
    <div>
      <header {...{ [STAYS_USABLE]: '' }}>
        <button type="button">Minimize</button>
      </header>
      <div>
        <aside>
          <button type="button">Goals</button>
        </aside>
        <main>
          <button type="button">Edit goal</button>
          {children}
        </main>
      </div>
      <div role="status" {...{ [STAYS_USABLE]: '' }}>
        <button type="button">Dismiss</button>
      </div>
    </div>
  );
}

/** A page whose "Edit goal" button opens a goal dialog, with a delete confirmation on top. */
function GoalDialogs({ confirmFirst = false }: { confirmFirst?: boolean }) {
  const [editing, setEditing] = useState(false);
  const [confirming, setConfirming] = useState(confirmFirst);
  const cancel = useRef<HTMLButtonElement>(null);
  return (
    <Window>
      <button type="button" onClick={() => setEditing(true)}>
        Open editor
      </button>
      {editing ? (
        <Modal title="Edit monthly goal" onClose={() => setEditing(false)}>
          <input aria-label="Title" />
          <Button onClick={() => setConfirming(true)}>Delete goal</Button>
          <Button variant="primary">Save changes</Button>
        </Modal>
      ) : null}
      {confirming ? (
        <Modal
          title="Delete monthly goal?"
          initialFocus={cancel}
          onClose={() => setConfirming(false)}
        >
          <input aria-label="Reason" />
          <Button ref={cancel} onClick={() => setConfirming(false)}>
            Cancel
          </Button>
          <Button variant="danger">Delete</Button>
        </Modal>
      ) : null}
    </Window>
  );
}

const focused = () =>
  (document.activeElement as HTMLElement | null)?.textContent ||
  document.activeElement?.getAttribute('aria-label');
const tab = (shiftKey = false) =>
  fireEvent.keyDown(document.activeElement ?? document.body, {
    key: 'Tab',
    shiftKey,
  });

describe('Modal holds the keyboard focus', () => {
  it('cycles Tab and Shift+Tab through its own controls only', () => {
    render(<GoalDialogs />);
    fireEvent.click(screen.getByRole('button', { name: 'Open editor' }));
    expect(focused()).toBe('Title');
    const order: Array<string | null | undefined> = [];
    for (let i = 0; i < 4; i += 1) {
      tab();
      order.push(focused());
    }
    expect(order).toEqual(['Delete goal', 'Save changes', 'Close dialog', 'Title']);
    tab(true);
    expect(focused()).toBe('Close dialog');
  });

  it('brings the focus back inside when Tab is pressed from the usable title bar', () => {
    render(<GoalDialogs />);
    fireEvent.click(screen.getByRole('button', { name: 'Open editor' }));
    screen.getByRole('button', { name: 'Minimize' }).focus();
    tab();
    expect(focused()).toBe('Close dialog');
    screen.getByRole('button', { name: 'Minimize' }).focus();
    tab(true);
    expect(focused()).toBe('Save changes');
  });

  it('makes the page behind inert, keeps the title bar and notice usable, and undoes it', () => {
    render(<GoalDialogs />);
    const opener = screen.getByRole('button', { name: 'Open editor' });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole('dialog', { name: 'Edit monthly goal' });
    const inert = (el: Element) => el.closest('[inert]') !== null;
    expect(inert(screen.getByRole('button', { name: 'Goals' }))).toBe(true);
    expect(inert(opener)).toBe(true);
    expect(inert(dialog)).toBe(false);
    expect(inert(screen.getByRole('button', { name: 'Minimize' }))).toBe(false);
    expect(inert(screen.getByRole('button', { name: 'Dismiss' }))).toBe(false);

    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
    // Back where the user was.
    expect(document.activeElement).toBe(opener);
  });

  it('focuses the element it is given first, over its first field', () => {
    render(<GoalDialogs />);
    fireEvent.click(screen.getByRole('button', { name: 'Open editor' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete goal' }));
    const confirmation = screen.getByRole('dialog', { name: 'Delete monthly goal?' });
    expect(document.activeElement).toBe(
      within(confirmation).getByRole('button', { name: 'Cancel' }),
    );
    // Only the newest dialog moves the focus; the one below is inert.
    tab();
    expect(focused()).toBe('Delete');
    expect(
      screen.getByRole('dialog', { name: 'Edit monthly goal' }).closest('[inert]'),
    ).not.toBeNull();
  });

  it('keeps the page inert until the last of two dialogs closes, in either order', () => {
    render(<GoalDialogs confirmFirst />);
    fireEvent.click(screen.getByRole('button', { name: 'Open editor' }));
    const sidebarButton = screen.getByRole('button', { name: 'Goals' });
    // The editor, opened second, closes first; the confirmation still holds the page.
    fireEvent.click(
      within(screen.getByRole('dialog', { name: 'Edit monthly goal' })).getByRole('button', {
        name: 'Close dialog',
      }),
    );
    expect(screen.queryByRole('dialog', { name: 'Edit monthly goal' })).toBeNull();
    expect(sidebarButton.closest('[inert]')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(document.querySelectorAll('[inert]')).toHaveLength(0);
  });

  it('focuses the dialog itself when it has no field', () => {
    render(
      <Modal title="Nothing to type" onClose={() => {}}>
        <p>Just a note</p>
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Nothing to type' }));
  });
});

type Energy = 1 | 2 | 3;
const ENERGY: ReadonlyArray<ChoiceOption<Energy>> = [
  { value: 1, label: '1 — Drained' },
  { value: 2, label: '2 — Low' },
  { value: 3, label: '3 — Balanced', tone: 'focus' },
];

function EnergyChoice({
  initial,
  clearable = false,
  disabled = false,
}: {
  initial: Energy | null;
  clearable?: boolean;
  disabled?: boolean;
}) {
  const [value, setValue] = useState<Energy | null>(initial);
  return (
    <>
      {clearable ? (
        <ChoiceGroup label="Energy" options={ENERGY} value={value} onChange={setValue} clearable />
      ) : (
        <ChoiceGroup
          label="Energy"
          options={ENERGY}
          value={value}
          onChange={setValue}
          disabled={disabled}
        />
      )}
      <output>{value === null ? 'none' : value}</output>
    </>
  );
}

const radios = () => screen.getAllByRole('radio');
const chosenValue = () => screen.getByRole('status').textContent;

describe('ChoiceGroup', () => {
  it.each([
    ['the chosen option', 2 as const, '2 — Low'],
    ['the first option while none is chosen', null, '1 — Drained'],
  ])('is one tab stop: %s', (_what, initial, stop) => {
    render(<EnergyChoice initial={initial} />);
    expect(screen.getByRole('radiogroup', { name: 'Energy' })).toBeDefined();
    expect(
      radios()
        .filter((r) => r.tabIndex === 0)
        .map((r) => r.textContent),
    ).toEqual([stop]);
    expect(radios().map((r) => r.getAttribute('aria-checked'))).toEqual(
      ENERGY.map((o) => String(o.value === initial)),
    );
  });

  it.each([
    ['ArrowRight', 2, '3'],
    ['ArrowDown', 2, '3'],
    ['ArrowLeft', 2, '1'],
    ['ArrowUp', 2, '1'],
    ['ArrowRight', 3, '1'],
    ['ArrowLeft', 1, '3'],
    ['ArrowDown', null, '2'],
  ] as const)('%s from %s moves to and chooses %s, wrapping', (key, initial, expected) => {
    render(<EnergyChoice initial={initial} />);
    const from = radios()[initial === null ? 0 : initial - 1] as HTMLElement;
    from.focus();
    fireEvent.keyDown(from, { key });
    expect(chosenValue()).toBe(expected);
    const now = document.activeElement as HTMLElement;
    expect(now.textContent?.startsWith(expected)).toBe(true);
    expect(now.getAttribute('aria-checked')).toBe('true');
    expect(now.tabIndex).toBe(0);
  });

  it('clears when the chosen option is pressed again, if it may', () => {
    render(<EnergyChoice initial={3} clearable />);
    fireEvent.click(screen.getByRole('radio', { name: '3 — Balanced' }));
    expect(chosenValue()).toBe('none');
    fireEvent.click(screen.getByRole('radio', { name: '2 — Low' }));
    expect(chosenValue()).toBe('2');
  });

  it('keeps the choice when the chosen option is pressed again otherwise', () => {
    render(<EnergyChoice initial={3} />);
    fireEvent.click(screen.getByRole('radio', { name: '3 — Balanced' }));
    expect(chosenValue()).toBe('3');
  });

  it('disables every option of a disabled group', () => {
    render(<EnergyChoice initial={2} disabled />);
    expect(radios().every((r) => (r as HTMLButtonElement).disabled)).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: '1 — Drained' }));
    expect(chosenValue()).toBe('2');
  });

  it('never submits a form', () => {
    const submit = vi.fn((event: Event) => event.preventDefault());
    render(
      <form onSubmit={(e) => submit(e.nativeEvent)}>
        <ChoiceGroup label="Energy" options={ENERGY} value={null} onChange={() => {}} />
      </form>,
    );
    fireEvent.click(screen.getByRole('radio', { name: '1 — Drained' }));
    expect(submit).not.toHaveBeenCalled();
  });
});
