import { useEffect, useState } from 'react';
import { userFacingMessage } from '../data';
import { createDebouncedSaver } from '../store/debouncedSaver';
import { FLUSH_DRAFTS_EVENT } from '../shell/quit';

/** How long an autosaving editor waits after the last change. */
export const AUTOSAVE_DELAY_MS = 700;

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
  error: string | null;
  flush: () => Promise<void>;
}

interface View {
  notes: Notes;
  statuses: Readonly<Record<string, NoteStatus>>;
  error: string | null;
}

/** The editor's saving, outside React: the view is handed back through `show`. */
function createNotesEditor(initialNotes: Notes, show: (update: (view: View) => View) => void) {
  let notes = initialNotes;
  let save: (notes: Notes) => Promise<unknown> = () => Promise.resolve();
  const changed = new Set<string>();
  const mark = (keys: readonly string[], status: NoteStatus) =>
    show((view) => ({
      ...view,
      statuses: { ...view.statuses, ...Object.fromEntries(keys.map((k) => [k, status])) },
    }));
  const saver = createDebouncedSaver<Notes>({
    delayMs: AUTOSAVE_DELAY_MS,
    save: async (content) => {
      const keys = [...changed];
      changed.clear();
      mark(keys, 'saving');
      try {
        await save(content);
      } catch (failure) {
        mark(keys, 'error');
        show((view) => ({ ...view, error: userFacingMessage(failure) }));
        throw failure;
      }
      // A section edited again meanwhile stays pending until its own save.
      mark(
        keys.filter((k) => !changed.has(k)),
        'saved',
      );
      show((view) => ({ ...view, error: null }));
    },
  });
  return {
    setSave: (next: (notes: Notes) => Promise<unknown>) => {
      save = next;
    },
    edit: (key: string, text: string) => {
      notes = { ...notes, [key]: text };
      changed.add(key);
      const shown = notes;
      show((view) => ({
        ...view,
        notes: shown,
        statuses: { ...view.statuses, [key]: 'pending' },
      }));
      saver.schedule(notes);
    },
    flush: () => saver.flush(),
  };
}

/**
 * The notes editor of the review pages: every edit saves the whole notes object 700 ms after the
 * last change; a quit request ("focus:flush-drafts"), `registerFlush`'s function and leaving the
 * editor save at once. Each section shows whether its text is saved.
 */
export function useNotesAutosave(
  initialNotes: Notes,
  save: (notes: Notes) => Promise<unknown>,
  registerFlush?: (flush: () => Promise<void>) => void,
): NotesAutosave {
  const [view, setView] = useState<View>({ notes: initialNotes, statuses: {}, error: null });
  const [editor] = useState(() => createNotesEditor(initialNotes, setView));

  useEffect(() => {
    editor.setSave(save);
  }, [editor, save]);

  useEffect(() => {
    registerFlush?.(editor.flush);
    const onFlush = () => void editor.flush();
    window.addEventListener(FLUSH_DRAFTS_EVENT, onFlush);
    return () => {
      window.removeEventListener(FLUSH_DRAFTS_EVENT, onFlush);
      void editor.flush();
    };
  }, [editor, registerFlush]);

  const statusOf = (key: string): NoteStatus =>
    view.statuses[key] ?? ((view.notes[key] ?? '').length > 0 ? 'saved' : 'idle');

  return {
    notes: view.notes,
    edit: editor.edit,
    status: (key) => LABELS[statusOf(key)],
    failed: (key) => statusOf(key) === 'error',
    error: view.error,
    flush: editor.flush,
  };
}
