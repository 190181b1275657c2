/*
 * What the user types into an editor lives in the store's one book of drafts until it is stored,
 * so an editor that goes away (the user steps to another day or period, leaves the page, a tray
 * command navigates, the monthly transition reloads) loses nothing. A draft's key names its kind
 * before the first colon ("dayWrap:2026-03-02", "notes:week:2026-03-02", "task:today"); each kind
 * says how its drafts are stored and what they are called:
 *
 * - an edit makes the draft pending; an autosaving kind saves it `delayMs` after the last edit
 *   (or only when flushed, without a delay); a form's kind has no save: its draft stays until the
 *   form stores it itself and drops it, or the form is back to what it opened with;
 * - a failed save keeps the draft, marked "error", and it is saved again on the next edit, when
 *   an editor shows it again, when its editor closes, on `flush` ("Try again", the monthly
 *   transition) and on `flushAll` (quitting);
 * - a draft goes once it is stored and no editor shows it; a failed save that no editor shows is
 *   handed to `unseenFailure` (the app-wide notice).
 *
 * Each save sends the draft's whole content, and a key's saves land in call order (the store's
 * write queue), so the newest save carries every earlier edit: an older save that ends after a
 * newer edit changes nothing of the draft's status. `unstored` lists what is not stored, for the
 * host to keep through a reload of the page or an exit.
 */

/** How long an autosaving editor waits after the last change. */
export const AUTOSAVE_DELAY_MS = 700;

/**
 * The app-wide notice of a draft whose save failed with no editor showing it: what was not saved
 * (`subject`, "Your Day Wrap of …"), why, and what happens to it.
 */
export function unsavedNotice(subject: string, reason: string): string {
  return `${subject} wasn't saved: ${reason.replace(/\.$/, '')}. It's kept and saved again when you go back to it; if the app closes first, it's offered back when you start it again.`;
}

export type DraftStatus = 'pending' | 'saving' | 'saved' | 'error';

/** A draft's content: the fields of its editor. */
export type DraftContent = object;

export interface Draft<C = DraftContent> {
  /** What the editor shows: the newest content typed. */
  readonly content: C;
  /** The content last known to be stored: what the editor opened with, or the last save. */
  readonly stored: C;
  readonly status: DraftStatus;
  /** The user text of the last failure, until a save succeeds. */
  readonly error: string | null;
}

export type Drafts<C = DraftContent> = Readonly<Record<string, Draft<C>>>;

/** How the drafts of one kind are stored and named. */
export interface DraftKind<C = DraftContent> {
  /** Stores `content` under `key`; rejects when it was not stored. None: a form's draft. */
  save?: (key: string, content: C) => Promise<unknown>;
  /** Saves this long after the last edit; null: only when flushed. */
  delayMs: number | null;
  /** What the draft is, as the user reads it ("Your Day Wrap of Monday, Mar 2, 2026"). */
  subject: (key: string, content: C) => string;
}

/** A draft not stored, as the host keeps it. */
export interface UnstoredDraft {
  key: string;
  subject: string;
  content: DraftContent;
}

export interface DraftBookOptions {
  /** The book's drafts as the store holds them now. */
  read: () => Drafts;
  /** Replaces the book's drafts in the store. */
  write: (drafts: Drafts) => void;
  /** The failure's text as the user reads it. */
  userText: (failure: unknown) => string;
  /** A save failed while no editor shows its draft. */
  unseenFailure: (text: string, key: string) => void;
}

export interface DraftBook {
  /** Adds the kind of the drafts whose keys start with "`prefix`:". */
  kind: <C extends DraftContent>(prefix: string, kind: DraftKind<C>) => void;
  /**
   * An editor shows the draft of `key`: the one in the store when there is one (it is newer than
   * any load), else one made from `stored`; a draft whose save failed is saved again. `onSaved`
   * hears each stored save's answer while this editor is open. Answers the close, which saves
   * what is not stored yet.
   */
  open: (key: string, stored: DraftContent, onSaved?: (answer: unknown) => void) => () => void;
  /** Changes the content (made from `stored` when the draft is missing) and schedules its save. */
  edit: <C extends DraftContent>(key: string, stored: C, update: (content: C) => C) => void;
  /** Saves the draft now unless stored; answers whether it is stored. Never rejects. */
  flush: (key: string) => Promise<boolean>;
  /** Saves every draft not stored yet; resolves when each has settled. Never rejects. */
  flushAll: () => Promise<void>;
  /**
   * For an operation that stores the content its own way (finishing a day): stops the pending
   * save and answers the content with a mark of the moment, for `settle`.
   */
  take: (key: string) => { content: DraftContent; mark: number } | null;
  /**
   * After the operation that `take` served: when it stored the content, the draft goes unless it
   * was edited since (answered true then: the later edit was not part of it); when it failed, a
   * draft not stored yet is saved again as a draft, `delayMs` later.
   */
  settle: (key: string, taken: { mark: number }, stored: boolean) => boolean;
  /** Forgets the draft unsaved: what it held no longer applies, or its form stored it. */
  drop: (key: string) => void;
  /**
   * Puts back a draft that an earlier page or run could not store, marked with `error`; an
   * autosaving kind saves it at once.
   */
  restore: (key: string, content: DraftContent, error: string) => void;
  /** Every draft not stored, with its subject, in key order. */
  unstored: () => UnstoredDraft[];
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

const NO_KIND: DraftKind = { delayMs: null, subject: () => 'Something you typed' };

const sameContent = (a: DraftContent, b: DraftContent) => JSON.stringify(a) === JSON.stringify(b);

/** The one book of drafts, over one store field. */
export function createDraftBook(options: DraftBookOptions): DraftBook {
  const { read, write } = options;
  const kinds = new Map<string, DraftKind>();
  const entries = new Map<string, Entry>();

  const kindOf = (key: string): DraftKind => kinds.get(key.split(':', 1)[0] ?? '') ?? NO_KIND;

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

  const put = (key: string, draft: Draft | undefined) => {
    const next = { ...read() };
    if (draft) next[key] = draft;
    else delete next[key];
    write(next);
  };

  const forget = (key: string) => {
    const entry = entries.get(key);
    if (entry) stopTimer(entry);
    entries.delete(key);
    if (read()[key]) put(key, undefined);
  };

  const change = (key: string, update: (draft: Draft) => Draft) => {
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
    const { save } = kindOf(key);
    // A form's draft is stored by its form only.
    if (!save) return Promise.resolve(false);
    if (draft.status === 'saving' && entry.saving) return entry.saving;
    const { revision } = entry;
    const { content } = draft;
    put(key, { ...draft, status: 'saving' });
    const attempt = save(key, content).then(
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
    const { delayMs, save } = kindOf(key);
    if (delayMs === null || !save) return;
    entry.timer = setTimeout(() => {
      entry.timer = undefined;
      void saveNow(key);
    }, delayMs);
  };

  return {
    kind(prefix, kind) {
      kinds.set(prefix, kind as unknown as DraftKind);
    },

    open(key, stored, onSaved) {
      const entry = entryOf(key);
      entry.opened += 1;
      if (onSaved) entry.listeners.add(onSaved);
      const draft = read()[key];
      if (!draft) put(key, { content: stored, stored, status: 'saved', error: null });
      // Going back to what failed to save tries again.
      else if (draft.status === 'error') void saveNow(key);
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
      const content = update(draft.content as typeof stored);
      entry.revision += 1;
      if (!kindOf(key).save && sameContent(content, stored)) {
        // A form back to what it opened with holds nothing to keep.
        stopTimer(entry);
        put(key, { content, stored, status: 'saved', error: null });
        forgetIfDone(key);
        return;
      }
      put(key, { ...draft, content, status: 'pending' });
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
        if (kindOf(key).delayMs === null) void saveNow(key);
        else schedule(key, entry);
      }
      return editedSince;
    },

    drop: forget,

    restore(key, content, error) {
      const entry = entryOf(key);
      entry.revision += 1;
      put(key, { content, stored: {}, status: 'error', error });
      if (kindOf(key).save) void saveNow(key);
    },

    unstored() {
      const drafts = read();
      return Object.keys(drafts)
        .filter((key) => drafts[key]?.status !== 'saved')
        .sort()
        .map((key) => {
          const { content } = drafts[key]!;
          return { key, subject: kindOf(key).subject(key, content), content };
        });
    },
  };
}
