/*
 * What the weekly and the monthly page share: loading the selected period (again when the day
 * rolls over), ignoring overtaken loads, navigation, the copy with its toast, the frame of tab
 * bar, loading and error cards, the note that takes the figures' place in a period without
 * anything recorded, and the notes editor with a save that says whether the notes are stored. The notes as typed live in the store until stored, so a period's content may go at
 * any time: its editor saves what is left when it goes.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { ReactNode, RefObject } from 'react';
import { userFacingMessage } from '../data';
import { useNotesAutosave } from '../dayWrap/useNotesAutosave';
import type { NotesAutosave } from '../dayWrap/useNotesAutosave';
import { useAppStore } from '../store/appStore';
import type { PeriodReview } from './engine';
import { isEmptyReview } from './pageText';
import type { PeriodKind, ReviewPeriod } from './periods';
import { Card } from '../kit';
import { ErrorCard, KIND_TITLES, LoadingCard, ReviewTopBar, Toast, useToast } from './ReviewParts';
import type { ReviewNotes } from './snapshots';

type Loaded<V> = { key: string; view: V; loadId: number } | { key: string; error: string };

/** Every load gets a new id, so its content (and notes editor) starts afresh. */
let loads = 0;

export interface PeriodPage<V> {
  today: string;
  /** The selected period's key or day, or null for the current one. */
  selected: string | null;
  /** Null while loading. */
  shown: Loaded<V> | null;
  view: V | null;
  /** Loads `selection`. */
  go: (selection: string | null) => void;
  /** Loads again while the page stays on screen. */
  reloadQuietly: () => void;
  /** The notes as they stand in the editor, for the copy. */
  notesRef: RefObject<ReviewNotes | null>;
  toast: string | null;
  showToast: (text: string) => void;
  copy: (markdown: string) => void;
}

export function usePeriodPage<V>(
  load: (selection?: string) => Promise<V>,
  initial: string | null,
  toastMs: number,
): PeriodPage<V> {
  const today = useAppStore((s) => s.today);
  const [selected, setSelected] = useState<string | null>(initial);
  const [attempt, setAttempt] = useState(0);
  const [loaded, setLoaded] = useState<Loaded<V> | null>(null);
  const [quiet, setQuiet] = useState(false);
  const [toast, showToast] = useToast(toastMs);
  const notesRef = useRef<ReviewNotes | null>(null);
  const loadKey = `${selected ?? ''}|${today}|${attempt}`;

  useEffect(() => {
    let current = true;
    const settle = (result: Loaded<V>) => {
      if (!current) return;
      setLoaded(result);
      setQuiet(false);
    };
    load(selected ?? undefined).then(
      (view) => settle({ key: loadKey, view, loadId: ++loads }),
      (failure: unknown) => settle({ key: loadKey, error: userFacingMessage(failure) }),
    );
    return () => {
      current = false;
    };
  }, [loadKey, selected, load]);

  const shown = loaded && (loaded.key === loadKey || quiet) ? loaded : null;

  return {
    today,
    selected,
    shown,
    view: shown && 'view' in shown ? shown.view : null,
    go: (selection) => {
      setQuiet(false);
      setSelected(selection);
      setAttempt((n) => n + 1);
    },
    reloadQuietly: useCallback(() => {
      setQuiet(true);
      setAttempt((n) => n + 1);
    }, []),
    notesRef,
    toast,
    showToast,
    copy: (markdown) =>
      void navigator.clipboard.writeText(markdown).then(
        () => showToast('Markdown summary copied to clipboard'),
        () => showToast("Couldn't copy to the clipboard"),
      ),
  };
}

/**
 * The tab bar, then the loading card, the error card under the period's navigation or the
 * content, and the toast.
 */
export function ReviewFrame<V>({
  page,
  active,
  onOther,
  onCopy,
  errorNav,
  children,
}: {
  page: PeriodPage<V>;
  /** The kind of the page: its tab, and what its loading and error cards name. */
  active: PeriodKind;
  onOther?: () => void;
  onCopy: (view: V) => void;
  /** The selected period's navigation, kept beside the error card to reach the other periods. */
  errorNav: ReactNode;
  children: (view: V, loadId: number) => ReactNode;
}) {
  const { shown, view } = page;
  return (
    <div className="mx-auto flex max-w-6xl flex-col gap-5 px-6 pb-6">
      <ReviewTopBar
        active={active}
        onWeek={active === 'month' ? onOther : undefined}
        onMonth={active === 'week' ? onOther : undefined}
        onCopy={() => view && onCopy(view)}
        copyDisabled={!view}
      />
      {shown === null ? (
        <LoadingCard
          title={KIND_TITLES[active]}
          text={`Loading this ${active} from your local data…`}
        />
      ) : 'error' in shown ? (
        <>
          <div className="flex justify-end pt-2">{errorNav}</div>
          <ErrorCard
            title={`Couldn't load this ${active}`}
            message={shown.error}
            onRetry={() => page.go(page.selected)}
          />
        </>
      ) : (
        children(shown.view, shown.loadId)
      )}
      <Toast text={page.toast} />
    </div>
  );
}

/**
 * The period's notes editor. `saved` saves now and answers whether the notes are stored: false
 * after a failed save, which the sections show.
 */
export function useReviewNotes(
  period: Pick<ReviewPeriod, 'kind' | 'key'>,
  initial: ReviewNotes,
  page: Pick<PeriodPage<unknown>, 'notesRef'>,
): { editor: NotesAutosave; saved: () => Promise<boolean> } {
  const editor = useNotesAutosave(period, initial);
  const { notesRef } = page;
  useEffect(() => {
    notesRef.current = editor.notes;
  }, [editor.notes, notesRef]);
  // A failed save shows "Not saved" on its sections and the alert line says why.
  return { editor, saved: editor.flush };
}

/**
 * The period's figures (`children`) when anything was recorded in it; otherwise, in their place,
 * a note that nothing was, ending in `last`.
 */
export function WhenRecorded({
  review,
  last,
  children,
}: {
  review: PeriodReview;
  last: string;
  children: ReactNode;
}) {
  if (!isEmptyReview(review)) return children;
  const current = review.state === 'current';
  const scope = review.kind;
  return (
    <Card className="flex flex-col gap-1 p-5">
      <h2 className="font-display text-lg font-semibold text-fg">
        {current ? `Nothing recorded yet this ${scope}` : `Nothing recorded this ${scope}`}
      </h2>
      <p className="text-sm text-fg-muted">
        {`Reviews are built only from what you actually did: focus sessions, tasks and returns. There were none ${current ? 'so far' : `in this ${scope}`}, so there is nothing to chart. ${last}`}
      </p>
    </Card>
  );
}
