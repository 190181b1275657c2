import { ChevronLeft, ChevronRight, CloudAlert, CloudCheck } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { addDays, formatTimeOfDay } from '../../shared/dates';
import { userFacingMessage } from '../data';
import { Button, Label } from '../kit';
import { dayWrapDraftKey, useAppStore } from '../store';
import type { DayWrapData } from '../store/types';
import { DayWrapForm } from './DayWrapForm';
import type { Reflection } from './records';
import { dayLabel, earliestDay } from './texts';

function statusChip(reflection: Reflection): string {
  if (reflection.status === 'completed') {
    return `Wrapped ${formatTimeOfDay(new Date(reflection.completedAt ?? reflection.updatedAt))}`;
  }
  if (reflection.status === 'skipped') return 'Skipped for now — you can still wrap it up';
  return `Draft autosaved ${formatTimeOfDay(new Date(reflection.updatedAt))}`;
}

/**
 * The Day Wrap of the store's `reflectionDay`, any day from 14 days back to today. Each load is
 * kept with the reload it answered; a result for a day no longer shown is dropped, and so is
 * everything loaded for a day once another one is shown: coming back loads it afresh, after its
 * queued saves, instead of showing what was loaded before the last edit.
 */
export function DayWrapPage() {
  const day = useAppStore((s) => s.reflectionDay);
  const today = useAppStore((s) => s.today);
  const goals = useAppStore((s) => s.goals);
  const loadDayWrap = useAppStore((s) => s.loadDayWrap);
  const navigate = useAppStore((s) => s.navigate);
  const openDayWrap = useAppStore((s) => s.openDayWrap);

  const unsaved = useAppStore((s) => s.drafts[dayWrapDraftKey(s.reflectionDay)]?.error != null);

  const [loaded, setLoaded] = useState<{ data: DayWrapData; version: number } | null>(null);
  const [loadError, setLoadError] = useState<{ day: string; text: string } | null>(null);
  const [reloads, setReloads] = useState(0);
  const [notice, setNotice] = useState<{ day: string; text: string } | null>(null);
  const [shownDay, setShownDay] = useState(day);
  if (shownDay !== day) {
    setShownDay(day);
    setLoaded(null);
  }

  useEffect(() => {
    let current = true;
    loadDayWrap(day).then(
      (data) => {
        if (!current) return;
        setLoaded({ data, version: reloads });
        setLoadError(null);
      },
      (failure: unknown) => {
        if (current) setLoadError({ day, text: userFacingMessage(failure) });
      },
    );
    return () => {
      current = false;
    };
  }, [day, reloads, loadDayWrap]);

  const data = loaded?.data.metrics.day === day ? loaded.data : null;
  const error = loadError?.day === day ? loadError.text : null;

  const say = useCallback((text: string | null) => setNotice(text ? { day, text } : null), [day]);
  const onSaved = useCallback((reflection: Reflection) => {
    setLoaded((prev) =>
      prev && prev.data.metrics.day === reflection.localDate
        ? { ...prev, data: { ...prev.data, reflection } }
        : prev,
    );
  }, []);
  const onChanged = useCallback(() => setReloads((n) => n + 1), []);
  const onDone = useCallback(() => navigate('today'), [navigate]);
  const goalTitle = useCallback(
    (goalId: string) => goals.find((g) => g.goal.id === goalId)?.goal.title ?? null,
    [goals],
  );

  return (
    <section aria-label="Day Wrap" className="mx-auto flex max-w-5xl flex-col gap-5 px-8 py-7">
      <div className="flex flex-wrap items-center gap-3">
        <Label>
          Daily cadence <span className="text-fg-subtle">/</span> Evening reflection
        </Label>
        {data && unsaved && data.reflection?.status !== 'completed' ? (
          <span className="inline-flex items-center gap-1.5 rounded-full bg-surface-mid px-2.5 py-0.5 text-xs text-recovery-soft">
            <CloudAlert size={14} aria-hidden />
            Not saved
          </span>
        ) : data?.reflection ? (
          <span className="inline-flex items-center gap-1.5 rounded-full bg-surface-mid px-2.5 py-0.5 text-xs text-fg-muted">
            <CloudCheck size={14} className="text-focus-soft" aria-hidden />
            {statusChip(data.reflection)}
          </span>
        ) : null}
      </div>

      <div className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <h1 className="font-display text-2xl font-semibold text-fg">Wrap up your day</h1>
          <p className="text-sm text-fg-muted">
            Take a moment to see what happened today without judgment.
          </p>
        </div>
        <div className="flex items-center gap-1">
          <Button
            variant="ghost"
            size="sm"
            aria-label="Previous day"
            disabled={day <= earliestDay(today)}
            onClick={() => openDayWrap(addDays(day, -1))}
          >
            <ChevronLeft size={16} aria-hidden />
          </Button>
          <span className="min-w-44 text-center text-sm font-medium text-fg">{dayLabel(day)}</span>
          <Button
            variant="ghost"
            size="sm"
            aria-label="Next day"
            disabled={day >= today}
            onClick={() => openDayWrap(addDays(day, 1))}
          >
            <ChevronRight size={16} aria-hidden />
          </Button>
        </div>
      </div>

      {error ? (
        <p role="alert" className="text-sm text-recovery">
          {error}
        </p>
      ) : null}
      {!data && !error ? <p className="text-sm text-fg-muted">Gathering your day…</p> : null}
      {data && loaded ? (
        <DayWrapForm
          key={`${day}:${loaded.version}`}
          day={day}
          today={today}
          data={data}
          goalTitle={goalTitle}
          notice={notice?.day === day ? notice.text : null}
          say={say}
          onChanged={onChanged}
          onSaved={onSaved}
          onDone={onDone}
        />
      ) : null}
    </section>
  );
}
