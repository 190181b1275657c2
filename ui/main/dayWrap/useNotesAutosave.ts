/*
 * The notes editor of the review pages over the period's notes draft in the store: every edit
 * saves the whole notes 700 ms after the last change, and what is typed stays in the store until
 * it is stored, so stepping to another period, leaving the page or a reload of the page's data
 * loses nothing; a failed save is saved again on the next edit, when the editor goes, with "Try
 * again" and on quitting. Each section shows whether its text is saved.
 */
import { useEffect } from 'react';
import { notesKey, useAppStore } from '../store';
import type { ReviewPeriod } from '../reviews/periods';

export { AUTOSAVE_DELAY_MS } from '../store';

export type NoteStatus = 'idle' | 'pending' | 'saving' | 'saved' | 'error';

const LABELS: Record<NoteStatus, string> = {
  idle: '',
  pending: 'Editing…',
  saving: 'Saving…',
  saved: 'Saved',
  error: 'Not saved',
};

export type Notes = Readonly<Record<string, string>>;

export interface NotesAutosave {
  notes: Notes;
  edit: (key: string, text: string) => void;
  /** The label of the section's save state; empty for an untouched empty section. */
  status: (key: string) => string;
  failed: (key: string) => boolean;
  /** The user text of the last failed save, until a save succeeds. */
  error: string | null;
  /** Saves now unless stored; answers whether the notes are stored. */
  flush: () => Promise<boolean>;
}

/** The editor of `period`'s notes, opened on `initialNotes` unless the store holds newer ones. */
export function useNotesAutosave(
  period: Pick<ReviewPeriod, 'kind' | 'key'>,
  initialNotes: Notes,
): NotesAutosave {
  const key = notesKey(period);
  const draft = useAppStore((s) => s.notesDrafts[key]);
  const openNotesDraft = useAppStore((s) => s.openNotesDraft);
  const editNotesDraft = useAppStore((s) => s.editNotesDraft);
  const saveNotesDraftNow = useAppStore((s) => s.saveNotesDraftNow);
  const { kind, key: periodKey } = period;

  useEffect(
    () => openNotesDraft({ kind, key: periodKey }, initialNotes),
    // The notes it opens with are the load's; a later load of the same period finds the draft.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [kind, periodKey, openNotesDraft],
  );

  const notes = draft?.content ?? initialNotes;
  const stored = draft?.stored ?? initialNotes;
  const statusOf = (section: string): NoteStatus => {
    const text = notes[section] ?? '';
    if (draft && text !== (stored[section] ?? '')) return draft.status;
    return text.length > 0 ? 'saved' : 'idle';
  };

  return {
    notes,
    edit: (section, text) => editNotesDraft(period, initialNotes, section, text),
    status: (section) => LABELS[statusOf(section)],
    failed: (section) => statusOf(section) === 'error',
    error: draft?.error ?? null,
    flush: () => saveNotesDraftNow(period),
  };
}
