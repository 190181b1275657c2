import type { StateCreator } from 'zustand';
import { plannedMinutesFor } from '../../shared/session/model';
import type {
  AwayResolution,
  DistractionCategory,
  DurationMode,
  FocusSession,
  SessionContext,
} from '../../shared/session/records';
import { ValidationError } from '../data';
import { awayThresholdMs } from '../sessions/awayConfig';
import {
  rebaseRunningSegment,
  recordAwayStart,
  resolveSleepGap,
  settleAbsence,
  touchSessionHeartbeat,
} from '../sessions/awayService';
import { getSession } from '../sessions/queries';
import {
  breakKey,
  cancelSession,
  interruptionKey,
  finishSession,
  pauseSession,
  recordDistraction,
  resumeSession,
  setInterruptionCategory,
  startBreakFromDistraction,
  startBreakFromFocus,
  startSession,
  switchSessionTask,
} from '../sessions/service';
import type { Ruler } from '../sessions/service';
import type { DailyTask } from '../tasks/records';
import type { PageScope } from './pageScope';
import { createSessionGate, sessionShownOf } from './sessionGate';
import type { ShellActions, ShellFields } from './shellSlice';
import type { TaskFields } from './taskSlice';
import { runUserAction } from './userAction';

/** The session the user just finished, with its task, until dismissed. */
export interface CompletedSession {
  session: FocusSession;
  /**
   * The session's task as it now stands: each refresh reads it again, following it to the copy
   * it was carried forward to; null once its row is gone.
   */
  task: DailyTask | null;
}

/** The focus session as `refresh` loads it, and the session page's own choices. */
export interface SessionFields {
  activeSession: FocusSession | null;
  activeSessionTask: DailyTask | null;
  sessionContext: SessionContext | null;
  /** The Welcome back dialog was put off; only while time away awaits a decision. */
  awayPromptDeferred: boolean;
  completed: CompletedSession | null;
  /**
   * A session transition is in flight, or the session shown changed a moment ago: the session
   * controls ignore presses (see sessionGate.ts).
   */
  sessionBusy: boolean;
  durationMode: DurationMode;
  customMinutes: number;
}

/**
 * The focus session's actions; those that write run through `runAction` unless noted. The
 * transitions (start to break) pass the session gate: a call while one is in flight answers that
 * one, a call while `sessionBusy` settles does nothing, neither with a notice.
 */
export interface SessionActions {
  /** Not saved: the length choice lives for the page load. */
  setDuration: (mode: DurationMode, minutes?: number) => void;
  startFocus: () => Promise<void>;
  pauseFocus: () => Promise<void>;
  resumeFocus: () => Promise<void>;
  finishFocus: () => Promise<void>;
  cancelFocus: () => Promise<void>;
  dismissCompleted: () => void;
  /** A view drew other session controls on its own (the discard question): they settle too. */
  sessionPanelChanged: () => void;
  /** A pointer press began or ended anywhere on the page (see sessionGate.ts). */
  sessionPointer: (down: boolean) => void;
  /** Overlapping calls share one write. */
  reportDistraction: () => Promise<void>;
  takeBreak: () => Promise<void>;
  breakFromFocus: () => Promise<void>;
  changeTask: () => Promise<void>;
  setDistractionCategory: (category: DistractionCategory | null) => Promise<void>;
  resolveAway: (resolution: AwayResolution) => Promise<void>;
  setAwayPromptDeferred: (deferred: boolean) => void;
  /** Renews the running session's last-seen time; a failure is only logged. */
  heartbeat: () => Promise<void>;
  awayStarted: (source: 'lock' | 'sleep', atMs: number) => Promise<void>;
  /** The wall clock was set by `deltaMs`: the running segment's start moves with it. */
  clockMoved: (deltaMs: number) => Promise<void>;
  awayEnded: (
    source: 'heartbeat' | 'lock' | 'sleep',
    fromMs: number,
    toMs: number,
  ) => Promise<void>;
}

type SessionState = SessionFields & SessionActions;

/** The store as the session actions use it: their own group, the shell's and today's plan. */
type SessionStore = SessionState & ShellFields & ShellActions & TaskFields;

/*
 * The focus session's fields and actions. Each action checks the store's state first (a click on
 * a view that is already out of date does nothing), then lets the service read the session again
 * and write one transition; the refresh that follows shows what is stored.
 *
 * Every transition a user asks for (by a button, a key, the tray, the companion's card or a
 * nudge) passes the slice's one session gate: while one is in flight, or for a short settle time
 * after the session shown changed, another is ignored without a notice. The time away actions
 * are the desktop's, not presses, and do not pass it; the answer to the Welcome back dialog
 * waits only for a transition in flight.
 *
 * A break and a distraction begun here are marked on the monotonic clock, and their seconds are
 * measured from the mark at the return: a wall clock set meanwhile is no time spent.
 */
export const createSessionSlice =
  (
    scope: PageScope,
    settleMs: number,
    mono: () => number,
  ): StateCreator<SessionStore, [], [], SessionState> =>
  (set, get, api) => {
    const requireDb = () => scope.requireDb();
    const run = (operation: () => unknown) => runUserAction(set, get, operation);
    const gate = createSessionGate(settleMs, (busy) => set({ sessionBusy: busy }));
    // Whatever changed the session shown (a transition's refresh, time away, another window's
    // command), the controls now under the pointer wait out the settle time. The gate says so
    // after the change has reached every listener, not as a change nested inside it.
    api.subscribe((state, previous) => {
      if (sessionShownOf(state) !== sessionShownOf(previous)) queueMicrotask(() => gate.settle());
    });
    // Monotonic marks of the breaks and distractions begun on this page, by ruler key.
    const marks = new Map<string, number>();
    const mark = (key: string) => marks.set(key, mono());
    const ruler: Ruler = (key) => {
      const at = marks.get(key);
      return at === undefined ? null : (mono() - at) / 1000;
    };
    const activeId = () => get().activeSession?.id ?? null;
    const runningId = () => {
      const session = get().activeSession;
      return session?.status === 'running' ? session.id : null;
    };
    /** Runs `transition` on the active session through the gate, when there is one. */
    const onActive = (transition: (id: string) => Promise<unknown>, settled = true) =>
      gate.pass(
        () => {
          const id = activeId();
          if (id === null) return Promise.resolve();
          return run(() => transition(id));
        },
        { settled },
      );
    /** The same, only while the session runs. */
    const onRunning = (transition: (id: string) => Promise<unknown>) =>
      gate.pass(() => {
        const id = runningId();
        if (id === null) return Promise.resolve();
        return run(() => transition(id));
      });

    return {
      activeSession: null,
      activeSessionTask: null,
      sessionContext: null,
      awayPromptDeferred: false,
      completed: null,
      sessionBusy: false,
      durationMode: 25,
      customMinutes: 30,

      setDuration: (mode, minutes) =>
        set(
          minutes === undefined
            ? { durationMode: mode }
            : { durationMode: mode, customMinutes: minutes },
        ),

      startFocus: () =>
        gate.pass(() =>
          run(async () => {
            const { mission, durationMode, customMinutes } = get();
            if (!mission) throw new ValidationError('Pick a mission first');
            await startSession(requireDb(), {
              taskId: mission.task.id,
              plannedMinutes: plannedMinutesFor(durationMode, customMinutes),
            });
            set({ completed: null });
          }),
        ),

      pauseFocus: () => onActive((id) => pauseSession(requireDb(), id)),
      resumeFocus: () =>
        onActive(async (id) => {
          await resumeSession(requireDb(), id, Date.now(), ruler);
          marks.clear();
        }),
      takeBreak: () =>
        onActive(async (id) => {
          await startBreakFromDistraction(requireDb(), id);
          mark(breakKey(id));
        }),
      changeTask: () => onActive((id) => switchSessionTask(requireDb(), id)),
      cancelFocus: () => onActive((id) => cancelSession(requireDb(), id)),

      finishFocus: () =>
        onActive(async (id) => {
          const task = get().activeSessionTask;
          const session = await finishSession(requireDb(), id);
          set({ completed: { session, task } });
        }),

      dismissCompleted: () => set({ completed: null }),

      sessionPanelChanged: () => gate.settle(),
      sessionPointer: (down) => gate.pointer(down),

      reportDistraction: () =>
        onRunning(async (id) => {
          const { session, interruptionId } = await recordDistraction(requireDb(), id);
          mark(interruptionKey(interruptionId));
          set({ activeSession: session });
        }),

      breakFromFocus: () =>
        onRunning(async (id) => {
          await startBreakFromFocus(requireDb(), id);
          mark(breakKey(id));
        }),

      setDistractionCategory: (category) => {
        const open = get().sessionContext?.openInterruption;
        if (!open) return Promise.resolve();
        return run(() => setInterruptionCategory(requireDb(), open.id, category));
      },

      // The Welcome back dialog opens by itself when the time away is found, not under a
      // press: its answer waits for nothing but another transition in flight.
      resolveAway: (resolution) =>
        onActive(async (id) => {
          const task = get().activeSessionTask;
          const session = await resolveSleepGap(requireDb(), id, resolution);
          set({ awayPromptDeferred: false });
          if (session.status === 'completed') set({ completed: { session, task } });
        }, false),

      setAwayPromptDeferred: (deferred) => set({ awayPromptDeferred: deferred }),

      heartbeat: async () => {
        const id = runningId();
        if (id === null) return;
        try {
          await touchSessionHeartbeat(requireDb(), id);
        } catch (failure) {
          console.error('[session] heartbeat', failure);
        }
      },

      awayStarted: (source, atMs) => {
        const id = runningId();
        if (id === null) return Promise.resolve();
        return run(() => recordAwayStart(requireDb(), id, source, atMs));
      },

      clockMoved: (deltaMs) => {
        const id = runningId();
        if (id === null) return Promise.resolve();
        return run(() => rebaseRunningSegment(requireDb(), id, deltaMs));
      },

      awayEnded: (source, fromMs, toMs) => {
        const id = runningId();
        if (id === null) return Promise.resolve();
        return run(async () => {
          const db = requireDb();
          try {
            await settleAbsence(db, id, { source, fromMs, toMs }, awayThresholdMs());
          } catch (failure) {
            // The same absence reported twice (the tick, then the wake or unlock): the first
            // report already paused the session, so the second one has nothing to do.
            const now = await getSession(db, id);
            if (now?.status === 'running') throw failure;
          }
        });
      },
    };
  };
