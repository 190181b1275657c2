/*
 * The one editor hook over the store's book of drafts: every editor that the user types into
 * (the Day Wrap form, the review notes, next month's title and target, the add-task form, the
 * goal editor) shows its draft from here and changes it through here, so what is typed lives in
 * the store until it is stored, whatever happens to the editor.
 *
 *   const draft = useDraft(taskDraftKey(null), EMPTY_TASK);
 *   <input value={draft.content.title} onChange={(e) => draft.set({ title: e.target.value })}
 *          onPaste={draft.pasteWithin(TITLE_MAX)} maxLength={TITLE_MAX} />
 */
import { useEffect, useState } from 'react';
import type { ClipboardEvent } from 'react';
import { useAppStore, useAppStoreApi } from './appStore';
import type { DraftContent, DraftStatus } from './draftBook';

export interface DraftEditor<C extends DraftContent> {
  /** What the editor shows: the newest content typed, else what it opened with. */
  content: C;
  /** What is known to be stored. */
  stored: C;
  /** The draft's state; null while the editor holds nothing of its own. */
  status: DraftStatus | null;
  /** The user text of the last failed save, until a save succeeds. */
  error: string | null;
  edit: (update: (content: C) => C) => void;
  /** Changes some fields. */
  set: (change: Partial<C>) => void;
  /** Saves now unless stored; answers whether it is stored. Never rejects. */
  save: () => Promise<boolean>;
  /** Forgets the draft: its form stored it, or the user threw it away. */
  drop: () => void;
  /**
   * A text field's paste handler: a paste longer than the room left under `max` characters is
   * cut before it reaches the field or the store, and the user is told.
   */
  pasteWithin: (
    max: number,
  ) => (event: ClipboardEvent<HTMLInputElement | HTMLTextAreaElement>) => void;
}

/** What the user is told when a paste did not fit. */
export const pasteCutText = (max: number) =>
  `The pasted text was cut to fit: this field holds at most ${max} characters.`;

/** The first `count` UTF-16 units of `text`, never ending inside a surrogate pair. */
function cutAt(text: string, count: number): string {
  if (count <= 0) return '';
  const end = /[\uD800-\uDBFF]/.test(text.charAt(count - 1)) ? count - 1 : count;
  return text.slice(0, end);
}

/**
 * The editor of the draft `key`, opened on `stored` unless the store holds a newer draft. `stored`
 * is taken when the key is first shown: a later load of the same key finds the draft. `onSaved`
 * hears each stored save while the editor is shown. A null key edits nothing (the editor holds its
 * content elsewhere).
 */
export function useDraft<C extends DraftContent>(
  key: string | null,
  stored: C,
  onSaved?: (answer: never) => void,
): DraftEditor<C> {
  const store = useAppStoreApi();
  const draft = useAppStore((s) => (key === null ? undefined : s.drafts[key]));
  const openDraft = useAppStore((s) => s.openDraft);
  // What the editor opened with, taken again only when it edits another key.
  const [opened, setOpened] = useState({ key, stored });
  if (opened.key !== key) setOpened({ key, stored });
  const initial = opened.key === key ? opened.stored : stored;

  useEffect(
    () => (key === null ? undefined : openDraft(key, initial, onSaved)),
    [key, initial, onSaved, openDraft],
  );

  const edit = (update: (content: C) => C) => {
    if (key !== null) store.getState().editDraft(key, initial, update);
  };

  return {
    content: (draft?.content as C | undefined) ?? initial,
    stored: (draft?.stored as C | undefined) ?? initial,
    status: draft?.status ?? null,
    error: draft?.error ?? null,
    edit,
    set: (change) => edit((content) => ({ ...content, ...change })),
    save: () => (key === null ? Promise.resolve(true) : store.getState().saveDraft(key)),
    drop: () => {
      if (key !== null) store.getState().dropDraft(key);
    },
    pasteWithin: (max) => (event) => {
      const field = event.currentTarget;
      const text = event.clipboardData.getData('text/plain');
      const start = field.selectionStart ?? field.value.length;
      const end = field.selectionEnd ?? start;
      const room = max - (field.value.length - (end - start));
      if (text.length <= room) return;
      event.preventDefault();
      const cut = cutAt(text, room);
      // As a paste: the field's undo history keeps it, and its input event reaches onChange.
      const inserted =
        typeof document.execCommand === 'function' &&
        document.execCommand('insertText', false, cut);
      if (!inserted) {
        field.setRangeText(cut, start, end, 'end');
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
      store.setState({ notice: pasteCutText(max) });
    },
  };
}
