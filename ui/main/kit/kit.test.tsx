import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button, Checkbox, Field, INPUT_STYLE, Modal, ProgressBar, ProgressRing } from './index';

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
