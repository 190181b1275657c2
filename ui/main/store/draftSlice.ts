import type { StateCreator } from 'zustand';
import { hostCommands } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import type { DraftBook, DraftContent, Drafts, UnstoredDraft } from './draftBook';
import type { PageScope } from './pageScope';

/*
 * The one book of drafts in the store, and what the host keeps of it. Every change of what is
 * not stored (a draft, an operation on its way) is sent to the host, which keeps it in memory for
 * a page that loads again (its web process ended) and writes it to the user's recovery file when
 * the app exits before the page stored it. The page sends nothing until it has taken back what
 * the host kept from before: an empty set sent first would wipe it.
 */

/** What the user has typed and not stored, by key (see draftBook.ts), until it is stored. */
export interface DraftFields {
  drafts: Drafts;
}

/** The one way editors reach their drafts (see useDraft). */
export interface DraftActions {
  /**
   * An editor shows the draft of `key`: the stored one when there is one, else one made from
   * `stored`; a draft whose save failed is saved again. `onSaved` hears each stored save while the
   * editor is open. Answers the close, which saves what is not stored yet.
   */
  openDraft: (key: string, stored: DraftContent, onSaved?: (answer: never) => void) => () => void;
  /** Changes the draft (made from `stored` when missing); saved as its kind says. */
  editDraft: <C extends DraftContent>(key: string, stored: C, update: (content: C) => C) => void;
  /** Saves the draft now unless stored; answers whether it is stored. Never rejects. */
  saveDraft: (key: string) => Promise<boolean>;
  /** Forgets the draft: its form stored it, or what it held no longer applies. */
  dropDraft: (key: string) => void;
}

/** What the host is told of: the book's unstored drafts and the operations on their way. */
export interface KeptMirror {
  /** Something unstored changed: the host hears the new set soon, in order. */
  changed: () => void;
  /** Sends the set now (after a send on its way); resolves once the host has it. Never rejects. */
  now: () => Promise<void>;
  /** From now on changes are sent; the set is sent at once. */
  arm: () => Promise<void>;
}

export function createKeptMirror(
  book: DraftBook,
  scope: PageScope,
  keep: (drafts: UnstoredDraft[]) => Promise<void> = hostCommands.keepDrafts,
): KeptMirror {
  let armed = false;
  let sending: Promise<void> | null = null;
  let dirty = false;
  let scheduled = false;
  const unstored = () => [...book.unstored(), ...scope.inFlight.values()];

  const send = (): Promise<void> => {
    if (sending) {
      dirty = true;
      return sending;
    }
    dirty = false;
    sending = keep(unstored())
      .catch(logFailure('drafts', 'keep'))
      .then(() => {
        sending = null;
        if (dirty) void send();
      });
    return sending;
  };

  return {
    changed() {
      if (!armed) return;
      if (sending) {
        dirty = true;
        return;
      }
      // The changes of one turn of the page's loop go in one message.
      if (scheduled) return;
      scheduled = true;
      queueMicrotask(() => {
        scheduled = false;
        void send();
      });
    },
    async now() {
      if (!armed) return;
      while (sending) await sending;
      await send();
    },
    arm() {
      armed = true;
      return send();
    },
  };
}

/** What the next start says of a finish that the exit cut. */
export const FINISH_PREFIX = 'finish';

export const createDraftSlice =
  (book: DraftBook): StateCreator<DraftFields & DraftActions, [], [], DraftFields & DraftActions> =>
  () => ({
    drafts: {},

    openDraft: (key, stored, onSaved) =>
      book.open(key, stored, onSaved as ((answer: unknown) => void) | undefined),

    editDraft: <C extends DraftContent>(key: string, stored: C, update: (content: C) => C) =>
      book.edit(key, stored, update),

    saveDraft: (key) => book.flush(key),

    dropDraft: (key) => book.drop(key),
  });
