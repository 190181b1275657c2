/*
 * The notes editor of the review pages over the period's notes draft in the store: every edit
 * saves the whole notes 700 ms after the last change, and what is typed stays in the store until
 * it is stored, so stepping to another period, leaving the page or a reload of the page's data
 * loses nothing; a failed save is saved again on the next edit, when the editor goes, with "Try
 * again" and on quitting. Each section shows whether its text is saved.
 */
import { notesKey } from '../store/reviewSlice';
import { useDraft } from '../store/useDraft';
import type { ReviewPeriod } from '../reviews/periods';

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
  /** The paste handler of a section's field of at most `max` characters. */
  pasteWithin: ReturnType<typeof useDraft>['pasteWithin'];
}

/** The editor of `period`'s notes, opened on `initialNotes` unless the store holds newer ones. */
export function useNotesAutosave(
  period: Pick<ReviewPeriod, 'kind' | 'key'>,
  initialNotes: Notes,
): NotesAutosave {
  const draft = useDraft<Notes>(notesKey(period), initialNotes);
  const notes = draft.content;
  const stored = draft.stored;
  const statusOf = (section: string): NoteStatus => {
    const text = notes[section] ?? '';
    if (draft.status && text !== (stored[section] ?? '')) return draft.status;
    return text.length > 0 ? 'saved' : 'idle';
  };

  return {
    notes,
    edit: (section, text) => draft.set({ [section]: text }),
    status: (section) => LABELS[statusOf(section)],
    failed: (section) => statusOf(section) === 'error',
    error: draft.error,
    flush: draft.save,
    pasteWithin: draft.pasteWithin,
  };
}
