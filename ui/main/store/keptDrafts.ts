/*
 * Taking back what the host kept of an earlier page: drafts not stored when the web process ended
 * or the app exited, and a day's finish that the exit cut. Each draft goes back into the book
 * where its editor finds it (an autosaving one is saved again at once); the user is told what
 * came back, and of a finish that did not end.
 */
import type { KeptDraft } from '../../shared/host';
import type { LocalDb } from '../data';
import { getReflection } from '../dayWrap/reflections';
import { dayLabel } from '../dayWrap/texts';
import { dayWrapDraftKey } from './dayWrapSlice';
import type { DraftBook } from './draftBook';
import { FINISH_PREFIX } from './draftSlice';

/** The mark of a draft that came back: not stored before the app or its page closed. */
export const NOT_STORED_BEFORE_CLOSE = 'It was not saved before the app closed';

/** The notice of what came back; null when nothing did. */
export function keptNotice(restored: readonly string[], unfinishedDays: readonly string[]) {
  const parts: string[] = [];
  for (const day of unfinishedDays) {
    parts.push(
      `Your Day Wrap of ${dayLabel(day)} wasn't finished before the app closed. What you wrote is kept: open the day to finish it.`,
    );
  }
  if (restored.length > 0) {
    parts.push(
      `Kept from when the app last closed: ${restored.join('; ')}. It's back where you typed it.`,
    );
  }
  return parts.length > 0 ? parts.join(' ') : null;
}

const dayOfFinish = (key: string) => key.slice(FINISH_PREFIX.length + 1);

/**
 * Puts `kept` back into `book`; answers the notice for the user. A finish whose day is wrapped
 * after all did end: nothing of it comes back.
 */
export async function restoreKept(
  db: LocalDb,
  book: DraftBook,
  kept: readonly KeptDraft[],
): Promise<string | null> {
  const restored: string[] = [];
  const unfinished: string[] = [];
  const keys = new Set(kept.map((d) => d.key));
  for (const draft of kept) {
    if (draft.key.startsWith(`${FINISH_PREFIX}:`)) {
      const day = dayOfFinish(draft.key);
      if ((await getReflection(db, day))?.status === 'completed') continue;
      unfinished.push(day);
      // The form as it was at the click, unless a newer draft of the day came back too.
      const formKey = dayWrapDraftKey(day);
      if (!keys.has(formKey)) book.restore(formKey, draft.content, NOT_STORED_BEFORE_CLOSE);
      continue;
    }
    book.restore(draft.key, draft.content, NOT_STORED_BEFORE_CLOSE);
    restored.push(draft.subject);
  }
  return keptNotice(restored, unfinished);
}
