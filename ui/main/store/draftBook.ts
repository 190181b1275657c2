/*
 * What the user types into an editor (a Day Wrap's form, a period's notes, next month's title and
 * target) lives in the store until it is stored, so an editor that goes away (the user steps to
 * another day or period, leaves the page, the monthly transition reloads) loses nothing. A book
 * keeps the drafts of one kind of editor in one store field, by key, and saves them:
 *
 * - an edit makes the draft pending; it is saved `delayMs` after the last edit (or only when
 *   flushed, without a delay);
 * - a failed save keeps the draft, marked "error", and it is saved again on the next edit, when
 *   its editor closes, on `flush` (a button's "Try again", the monthly transition) and on
 *   `flushAll` (quitting);
 * - a draft goes once it is stored and no editor shows it; a failed save that no editor shows
 *   is handed to `unseenFailure` (the app-wide notice).
 *
 * Each save sends the draft's whole content, and a key's saves land in call order (the store's
 * write queues), so the newest save carries every earlier edit: an older save that ends after a
 * newer edit changes nothing of the draft's status.
 */

/** How long an autosaving editor waits after the last change. */
export const AUTOSAVE_DELAY_MS = 700;

/**
 * The app-wide notice of a draft whose save failed with no editor showing it: what was not saved
 * (`subject`, "Your Day Wrap of …"), why, and that it is kept.
 */
export function unsavedNotice(subject: string, reason: string): string {
  return `${subject} wasn't saved: ${reason.replace(/\.$/, '')}. It's kept, and saved again when you go back to it or close the app.`;
}

export type DraftStatus = 'pending' | 'saving' | 'saved' | 'error';

export interface Draft<C> {
  /** What the editor shows: the newest content typed. */
  readonly content: C;
  /** The content last known to be stored: what the editor opened with, or the last save. */
  readonly stored: C;
  readonly status: DraftStatus;
  /** The user text of the last failure, until a save succeeds. */
  readonly error: string | null;
}

export type Drafts<C> = Readonly<Record<string, Draft<C>>>;

export interface DraftBookOptions<C> {
  /** The book's drafts as the store holds them now. */
  read: () => Drafts<C>;
  /** Replaces the book's drafts in the store. */
  write: (drafts: Drafts<C>) => void;
  /** Stores `content` under `key`; rejects when it was not stored. */
  save: (key: string, content: C) => Promise<unknown>;
  /** Saves this long after the last edit; null: only when flushed. */
  delayMs: number | null;
  /** The failure's text as the user reads it. */
  userText: (failure: unknown) => string;
  /** A save failed while no editor shows its draft. */
  unseenFailure: (text: string, key: string) => void;
}

export interface DraftBook<C> {
  /**
   * An editor shows the draft of `key`: the one in the store when there is one (it is newer than
   * any load), else one made from `stored`. `onSaved` hears each stored save's answer while this
   * editor is open. Answers the close, which saves what is not stored yet.
   */
  open: (key: string, stored: C, onSaved?: (answer: unknown) => void) => () => void;
  /** Changes the content (made from `stored` when the draft is missing) and schedules its save. */
  edit: (key: string, stored: C, update: (content: C) => C) => void;
  /** Saves the draft now unless stored; answers whether it is stored. Never rejects. */
  flush: (key: string) => Promise<boolean>;
  /** Saves every draft not stored yet; resolves when each has settled. Never rejects. */
  flushAll: () => Promise<void>;
  /**
   * For an operation that stores the content its own way (finishing a day): stops the pending
   * save and answers the content with a mark of the moment, for `settle`.
   */
  take: (key: string) => { content: C; mark: number } | null;
  /**
   * After the operation that `take` served: when it stored the content, the draft goes unless it
   * was edited since (answered true then: the later edit was not part of it); when it failed, a
   * draft not stored yet is saved again as a draft, `delayMs` later.
   */
  settle: (key: string, taken: { mark: number }, stored: boolean) => boolean;
  /** Forgets the draft unsaved: what it held no longer applies. */
  drop: (key: string) => void;
}

interface Entry {
  timer: ReturnType<typeof setTimeout> | undefined;
  /** Counts the edits: a save of an older revision no longer speaks for the draft. */
  revision: number;
  /** Editors showing the draft. */
  opened: number;
  listeners: Set<(answer: unknown) => void>;
  /** The save of the draft's present revision while it is on its way. */
  saving: Promise<boolean> | null;
}

/** A book of drafts over one store field. */
export function createDraftBook<C>(options: DraftBookOptions<C>): DraftBook<C> {
  const { read, write, delayMs } = options;
  const entries = new Map<string, Entry>();

  const entryOf = (key: string): Entry => {
    let entry = entries.get(key);
    if (!entry) {
      entry = { timer: undefined, revision: 0, opened: 0, listeners: new Set(), saving: null };
      entries.set(key, entry);
    }
    return entry;
  };

  const stopTimer = (entry: Entry) => {
    clearTimeout(entry.timer);
    entry.timer = undefined;
  };

  const forget = (key: string) => {
    const entry = entries.get(key);
    if (entry) stopTimer(entry);
    entries.delete(key);
    if (read()[key]) put(key, undefined);
  };

  const put = (key: string, draft: Draft<C> | undefined) => {
    const next = { ...read() };
    if (draft) next[key] = draft;
    else delete next[key];
    write(next);
  };

  const change = (key: string, update: (draft: Draft<C>) => Draft<C>) => {
    const draft = read()[key];
    if (draft) put(key, update(draft));
  };

  /** The draft goes once it is stored and no editor shows it. */
  const forgetIfDone = (key: string) => {
    const entry = entries.get(key);
    if (!entry || entry.opened > 0 || entry.timer !== undefined) return;
    if (read()[key]?.status === 'saved') {
      put(key, undefined);
      entries.delete(key);
    }
  };

  const saveNow = (key: string): Promise<boolean> => {
    const entry = entryOf(key);
    stopTimer(entry);
    const draft = read()[key];
    if (!draft || draft.status === 'saved') return Promise.resolve(true);
    if (draft.status === 'saving' && entry.saving) return entry.saving;
    const { revision } = entry;
    const { content } = draft;
    put(key, { ...draft, status: 'saving' });
    const attempt = options.save(key, content).then(
      (answer) => {
        const current = entry.revision === revision;
        change(key, (d) => ({
          ...d,
          stored: content,
          ...(current ? { status: 'saved' as const, error: null } : {}),
        }));
        for (const listener of entry.listeners) listener(answer);
        forgetIfDone(key);
        return true;
      },
      (failure: unknown) => {
        if (entry.revision !== revision) return false;
        const text = options.userText(failure);
        change(key, (d) => ({ ...d, status: 'error', error: text }));
        if (entry.opened === 0) options.unseenFailure(text, key);
        return false;
      },
    );
    entry.saving = attempt;
    const done = () => {
      if (entry.saving === attempt) entry.saving = null;
    };
    attempt.then(done, done);
    return attempt;
  };

  /** Saves `delayMs` after now, replacing a save scheduled before. */
  const schedule = (key: string, entry: Entry) => {
    stopTimer(entry);
    if (delayMs === null) return;
    entry.timer = setTimeout(() => {
      entry.timer = undefined;
      void saveNow(key);
    }, delayMs);
  };

  return {
    open(key, stored, onSaved) {
      const entry = entryOf(key);
      entry.opened += 1;
      if (onSaved) entry.listeners.add(onSaved);
      if (!read()[key]) put(key, { content: stored, stored, status: 'saved', error: null });
      let open = true;
      return () => {
        if (!open) return;
        open = false;
        entry.opened -= 1;
        if (onSaved) entry.listeners.delete(onSaved);
        void saveNow(key).then(() => forgetIfDone(key));
      };
    },

    edit(key, stored, update) {
      const entry = entryOf(key);
      const draft = read()[key] ?? { content: stored, stored, status: 'saved', error: null };
      entry.revision += 1;
      put(key, { ...draft, content: update(draft.content), status: 'pending' });
      schedule(key, entry);
    },

    flush: saveNow,

    async flushAll() {
      const keys = Object.keys(read()).filter((key) => read()[key]?.status !== 'saved');
      await Promise.all(keys.map(saveNow));
    },

    take(key) {
      const draft = read()[key];
      if (!draft) return null;
      const entry = entryOf(key);
      stopTimer(entry);
      return { content: draft.content, mark: entry.revision };
    },

    settle(key, taken, stored) {
      const entry = entries.get(key);
      if (!entry) return false;
      const editedSince = entry.revision !== taken.mark;
      if (stored) {
        forget(key);
        return editedSince;
      }
      if (read()[key]?.status === 'pending' && entry.timer === undefined) {
        if (delayMs === null) void saveNow(key);
        else schedule(key, entry);
      }
      return editedSince;
    },

    drop: forget,
  };
}
