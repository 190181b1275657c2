// The one editor hook, through the editors that keep text of their own until it is stored: the
// add-task form and the goal editor. What is typed outlives the editor (a page that goes, a tray
// command that navigates), and a paste longer than a field holds is cut before it reaches the
// store, with a word to the user.
import { fireEvent, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { GoalEditor } from '../goals/GoalEditor';
import { GOAL_DESCRIPTION_MAX, GOAL_TITLE_MAX } from '../goals/repository';
import { TITLE_MAX } from '../tasks/repository';
import { renderOn } from '../testing/storeTree';
import { AddTaskForm } from '../tasks/AddTaskForm';
import { createAppStore } from './appStore';
import type { AppStore } from './appStore';
import { goalDraftKey } from './goalSlice';
import { taskDraftKey } from './taskSlice';
import { pasteCutText } from './useDraft';

let app: AppStore;
beforeEach(() => {
  app = createAppStore();
});

const noop = () => {};

/** Each editor field that keeps its text in the store, with where the store holds it. */
const FIELDS = [
  {
    name: "the add-task form's title",
    render: () => <AddTaskForm />,
    field: () => screen.getByRole('textbox', { name: 'New task title' }),
    key: taskDraftKey(null),
    prop: 'title',
    max: TITLE_MAX,
  },
  {
    name: "the goal editor's title",
    render: () => <GoalEditor onClose={noop} />,
    field: () => screen.getByPlaceholderText('e.g. Become consistent with DSA'),
    key: goalDraftKey(null),
    prop: 'title',
    max: GOAL_TITLE_MAX,
  },
  {
    name: "the goal editor's description",
    render: () => <GoalEditor onClose={noop} />,
    field: () => screen.getByPlaceholderText('Why it matters, or what a good month looks like'),
    key: goalDraftKey(null),
    prop: 'description',
    max: GOAL_DESCRIPTION_MAX,
  },
];

const stored = (key: string, prop: string) =>
  (app.getState().drafts[key]?.content as Record<string, unknown> | undefined)?.[prop];

describe('an editor of its own text', () => {
  it.each(FIELDS)('keeps what was typed in $name when the editor goes', (c) => {
    const view = renderOn(app, c.render());
    fireEvent.change(c.field(), { target: { value: 'Half typed' } });
    view.unmount();
    expect(stored(c.key, c.prop)).toBe('Half typed');
    expect(app.getState().drafts[c.key]?.status).toBe('pending');

    renderOn(app, c.render());
    expect((c.field() as HTMLInputElement).value).toBe('Half typed');
  });

  it.each(FIELDS)('cuts a huge paste into $name to its limit at once, and says so', (c) => {
    renderOn(app, c.render());
    const field = c.field() as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'Start: ' } });
    field.setSelectionRange(7, 7);
    const huge = 'x'.repeat(17 * 1024 * 1024);
    const pasted = fireEvent.paste(field, { clipboardData: { getData: () => huge } });
    expect(pasted, 'the browser does not paste it as well').toBe(false);
    expect(field.value).toHaveLength(c.max);
    expect(stored(c.key, c.prop)).toBe(`Start: ${'x'.repeat(c.max - 7)}`);
    expect(app.getState().notice).toBe(pasteCutText(c.max));
  });

  it('lets a paste that fits reach the field untouched', () => {
    renderOn(app, <AddTaskForm />);
    const field = screen.getByRole('textbox', { name: 'New task title' });
    const pasted = fireEvent.paste(field, { clipboardData: { getData: () => 'Call Sam' } });
    expect(pasted).toBe(true);
    expect(app.getState().notice).toBeNull();
  });

  it('forgets the new goal typed when the user cancels it', () => {
    renderOn(app, <GoalEditor onClose={noop} />);
    fireEvent.change(screen.getByPlaceholderText('e.g. Become consistent with DSA'), {
      target: { value: 'Read more' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(app.getState().drafts[goalDraftKey(null)]).toBeUndefined();
  });
});
