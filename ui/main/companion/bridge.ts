/*
 * The main window's hub for the companion. While a user is signed in and the data is loaded it
 * sends the companion window its snapshot and the host the tray state whenever their text
 * changes, routes every companion command (tray, shortcut, companion window) to the store, keeps
 * the shortcut registered as the settings say, runs the nudge loop and the shell's duties (the
 * minute tick, the day-rollover watch, saving before quit).
 *
 * Commands and events come from other windows and the host: their payloads are unchecked input,
 * and a command that does not fit the store's state at arrival does nothing.
 */
import { COMPANION_EVENTS, PLACEMENT_EVENT } from '../../shared/companion/events';
import { loadNudgeMemory, saveNudgeMemory } from '../../shared/companion/nudgeMemory';
import {
  checkInsAllowed,
  nextCheckInAt,
  nextNudge,
  nudgeStillValid,
  rememberNudge,
} from '../../shared/companion/nudges';
import type { Nudge, NudgeInput, NudgeMemory } from '../../shared/companion/nudges';
import {
  buildCompanionSnapshot,
  buildTrayState,
  companionLineAt,
  companionStateAt,
  isoMs,
  isSnoozed,
  snapshotsEqual,
} from '../../shared/companion/snapshot';
import type { CompanionSnapshot } from '../../shared/companion/snapshot';
import type { SnoozeOption } from '../../shared/companion/settings';
import type { CompanionState } from '../../shared/companion/state';
import { emit, invoke } from '../../shared/host';
import { isPlannedReached, sessionElapsedSeconds } from '../../shared/session/model';
import { holdListener } from '../hostEvents';
import { useAppStore } from '../store/appStore';
import { watchDayRollover } from '../store/dayRollover';
import { flushAndQuit } from '../store/quit';
import type { AppState } from '../store/types';

/** The shell's periodic tick while the data is loaded. */
export const SHELL_TICK_MS = 60_000;

/** How often the nudge loop looks, besides its triggers. */
export const NUDGE_TICK_MS = 15_000;

export const SHORTCUT_TAKEN_TEXT = 'Ctrl+Alt+K is already used by another app.';

/** Shows or hides the companion window; the host answers with "zuki://visibility". */
export function setZukiVisible(visible: boolean): Promise<void> {
  return invoke<void>('set_zuki_visible', { visible });
}

/** Asks the companion window to move to the named monitor (null: the primary one). */
export function dockZuki(monitor: string | null): Promise<void> {
  return emit(COMPANION_EVENTS.dock, { monitor });
}

const store = () => useAppStore.getState();

const logFailure = (topic: string) => (failure: unknown) =>
  console.error(`[companion] ${topic}`, failure);

function showMainWindow(): Promise<void> {
  return invoke<void>('show_main_window').catch(logFailure('show'));
}

/** The Day Wrap page for today, in front. */
async function openDayWrap(): Promise<void> {
  store().openDayWrap();
  await showMainWindow();
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * Carries out the user's answer to the current nudge. An answer to a nudge that is no longer the
 * current one does nothing; any other answer clears the nudge first. Only "primary" and, for the
 * planned end, "secondary" act on the session: an answer this window does not know changes
 * nothing else.
 */
export async function answerNudge(id: unknown, action: unknown): Promise<void> {
  const s = store();
  const nudge = s.nudge;
  if (nudge === null || nudge.id !== id) return;
  s.setNudge(null);
  const session = s.activeSession;
  try {
    if (action === 'lessOften') {
      await s.lessOftenNudge(nudge.type);
      return;
    }
    if (action !== 'primary' && action !== 'secondary') return;
    const primary = action === 'primary';
    switch (nudge.type) {
      case 'mission_reminder':
        if (primary && session === null && s.mission !== null) await s.startFocus();
        break;
      case 'planned_end':
        await (primary ? s.breakFromFocus() : s.finishFocus());
        break;
      case 'break_over':
        if (primary && session?.status === 'paused' && session.pauseReason === 'break') {
          await s.resumeFocus();
        }
        break;
      case 'reflection_time':
        if (primary) await openDayWrap();
        break;
      default:
        break;
    }
  } catch (failure) {
    // The action's own failure is already the store's notice; what is left is a failed reload.
    logFailure('command')(failure);
  }
}

/** The one command of the shortcut: click-through off, the companion shown, its card open. */
async function openFromShortcut(): Promise<void> {
  await store().setClickThrough(false);
  if (!store().zukiVisible) await setZukiVisible(true);
  await emit(COMPANION_EVENTS.openCard);
}

async function runCommand(command: Record<string, unknown>, s: AppState): Promise<void> {
  const session = s.activeSession;
  switch (command.type) {
    case 'start':
      if (session === null) await s.startFocus();
      return;
    case 'pause':
      if (session?.status === 'running') await s.pauseFocus();
      return;
    case 'resume':
      if (session?.status === 'paused') await s.resumeFocus();
      return;
    case 'distracted':
      if (session?.status === 'running') await s.reportDistraction();
      return;
    case 'break':
      if (session?.status === 'paused' && session.pauseReason === 'distraction') {
        await s.takeBreak();
      }
      return;
    case 'complete':
      if (session !== null) await s.finishFocus();
      return;
    case 'open':
      await showMainWindow();
      return;
    case 'reflect':
      await openDayWrap();
      return;
    case 'snooze':
      // Passed on unchecked: an unknown option snoozes until the next morning.
      s.snoozeCompanion(command.option as SnoozeOption);
      return;
    case 'wake':
      s.wakeCompanion();
      return;
    case 'nudge':
      await answerNudge(command.id, command.action);
      return;
    case 'clickThroughOff':
      await s.setClickThrough(false);
      return;
    case 'shortcut':
      await openFromShortcut();
      return;
    default:
      return;
  }
}

/**
 * Executes one "companion://command" on the store as it is at arrival. Settles when the action
 * it started has finished; it never rejects, and reports nothing back to the sender.
 */
export async function routeCompanionCommand(command: unknown): Promise<void> {
  if (!isRecord(command)) return;
  try {
    await runCommand(command, store());
  } catch (failure) {
    logFailure('command')(failure);
  }
}

/**
 * Starts the bridge; answers the function that stops all of it. Memory (what was sent last, the
 * shortcut value requested, the nudge loop's state) belongs to one run: a new start begins fresh.
 */
export function startCompanionBridge(): () => void {
  let running = true;
  const get = store;
  const set = useAppStore.setState;

  // --- Publishing: the snapshot to the companion window, the tray state to the host.
  let lastSnapshot: CompanionSnapshot | null = null;
  let lastTrayText = '';
  const publishCompanionState = (force: boolean) => {
    // Read now, not the notification's argument: a nested change (the nudge loop sets the nudge
    // inside a notification) has already published a newer state than that argument.
    const state = get();
    const snapshot = buildCompanionSnapshot(state);
    if (force || !snapshotsEqual(lastSnapshot, snapshot)) {
      lastSnapshot = snapshot;
      emit(COMPANION_EVENTS.snapshot, snapshot).catch(logFailure('snapshot'));
    }
    const tray = buildTrayState(state);
    const trayText = JSON.stringify(tray);
    if (trayText !== lastTrayText) {
      lastTrayText = trayText;
      invoke('update_tray', { state: tray }).catch(logFailure('tray'));
    }
  };

  // --- The shortcut, registered as the settings say.
  let requestedShortcut: boolean | null = null;
  const syncCompanionShortcut = () => {
    const enabled = get().companionSettings.shortcutEnabled;
    if (enabled === requestedShortcut) return;
    requestedShortcut = enabled;
    invoke('set_companion_shortcut', { enabled }).then(
      () => {
        if (running) set({ shortcutError: null });
      },
      (failure: unknown) => {
        logFailure('shortcut')(failure);
        if (running) set({ shortcutError: SHORTCUT_TAKEN_TEXT });
      },
    );
  };

  // --- The nudge loop.
  let memory: NudgeMemory = loadNudgeMemory();
  let idleSinceMs: number | null = null;
  let anchor: { state: CompanionState | null; sinceMs: number } = {
    state: null,
    sinceMs: Date.now(),
  };
  let lastCheckIn: { id: string; previous: number | undefined } | null = null;
  let checkInTimer: ReturnType<typeof setTimeout> | undefined;

  const buildNudgeInput = (nowMs: number): NudgeInput => {
    const s = get();
    const active = s.activeSession;
    const snapshot = buildCompanionSnapshot(s);
    const companion = {
      state: companionStateAt(snapshot, nowMs),
      line: companionLineAt(snapshot, nowMs),
      sinceMs: anchor.sinceMs,
    };
    const input: NudgeInput = {
      nowMs,
      prefs: s.companionSettings,
      snoozed: isSnoozed({ snoozedUntilMs: isoMs(s.snoozedUntil) }, nowMs),
      fullscreen: s.fullscreen,
      hasMission: s.mission !== null,
      session: active
        ? {
            id: active.id,
            status: active.status === 'running' ? 'running' : 'paused',
            pauseReason: active.pauseReason,
            plannedReached: isPlannedReached(active, nowMs),
            focusedMs: sessionElapsedSeconds(active, nowMs) * 1000,
          }
        : null,
      idleSinceMs,
      breakStartedAtMs: active ? isoMs(s.sessionContext?.breakStartedAt) : null,
      reflectionDue: s.reflectionDue,
      today: s.today,
      companion,
      companionHidden: !s.zukiVisible,
    };
    // A stretch for check-ins begins when the logical state changes or check-ins become allowed.
    const key = checkInsAllowed(input) ? snapshot.state : null;
    if (key !== anchor.state) anchor = { state: key, sinceMs: nowMs };
    companion.sinceMs = anchor.sinceMs;
    return input;
  };

  const scheduleCheckIn = (at: number | null, nowMs: number) => {
    clearTimeout(checkInTimer);
    checkInTimer = undefined;
    if (at !== null && at > nowMs) checkInTimer = setTimeout(nudgeTick, at - nowMs);
  };

  const remember = (next: NudgeMemory) => {
    memory = next;
    saveNudgeMemory(memory);
  };

  const sendToast = (nudge: Nudge) => {
    const settings = get().companionSettings;
    const wanted =
      (nudge.type === 'reflection_time' && settings.reflectionToast) ||
      (nudge.type === 'break_over' && settings.breakOverToast);
    if (wanted) invoke('show_nudge_toast', { kind: nudge.type }).catch(logFailure('toast'));
  };

  function nudgeTick() {
    if (!running || get().status !== 'ready') return;
    const nowMs = Date.now();
    const s = get();
    if (s.mission !== null && s.activeSession === null) idleSinceMs ??= nowMs;
    else idleSinceMs = null;
    const input = buildNudgeInput(nowMs);

    const shown = get().nudge;
    if (shown !== null && !nudgeStillValid(shown, input)) get().setNudge(null);

    if (get().zukiCardOpen) {
      // The card shows the same as a check-in would: the last check-in is taken back as if it
      // had not come, so the next one is due on the old schedule.
      const current = get().nudge;
      if (current?.type === 'focus_check_in' && current.id === lastCheckIn?.id) {
        get().setNudge(null);
        const lastShown = { ...memory.lastShown };
        if (lastCheckIn.previous === undefined) delete lastShown.focus_check_in;
        else lastShown.focus_check_in = lastCheckIn.previous;
        remember({ ...memory, lastShown });
      }
      lastCheckIn = null;
      scheduleCheckIn(null, nowMs);
      return;
    }

    if (get().nudge === null) {
      const nudge = nextNudge(input, memory);
      if (nudge !== null) {
        lastCheckIn =
          nudge.type === 'focus_check_in'
            ? { id: nudge.id, previous: memory.lastShown.focus_check_in }
            : null;
        remember(rememberNudge(memory, nudge, input));
        get().setNudge(nudge);
        sendToast(nudge);
      }
    }
    scheduleCheckIn(nextCheckInAt(input, memory), nowMs);
  }

  const TRIGGER_FIELDS = [
    'activeSession',
    'completed',
    'reflectionDue',
    'mission',
    'snoozedUntil',
    'fullscreen',
    'zukiVisible',
    'zukiCardOpen',
  ] as const satisfies readonly (keyof AppState)[];

  // --- Start, in order.
  const unsubscribePublish = useAppStore.subscribe(() => publishCompanionState(false));

  const listeners = [
    holdListener(COMPANION_EVENTS.request, () => publishCompanionState(true)),
    holdListener<unknown>(COMPANION_EVENTS.command, (command) => {
      void routeCompanionCommand(command);
    }),
    holdListener<unknown>(COMPANION_EVENTS.visibility, (visible) => {
      if (typeof visible === 'boolean') set({ zukiVisible: visible });
    }),
    holdListener<unknown>(COMPANION_EVENTS.card, (open) => {
      if (typeof open === 'boolean') set({ zukiCardOpen: open });
    }),
    holdListener<unknown>('desktop://fullscreen', (payload) => {
      if (isRecord(payload) && typeof payload.fullscreen === 'boolean') {
        get().setFullscreen(payload.fullscreen);
      }
    }),
    holdListener<unknown>('desktop://battery-saver', (on) => {
      if (typeof on === 'boolean') get().setBatterySaver(on);
    }),
    holdListener<unknown>(PLACEMENT_EVENT, (payload) => {
      if (!isRecord(payload)) return;
      const monitor = payload.monitor;
      if (typeof monitor === 'string' || monitor === null) set({ zukiMonitor: monitor });
    }),
  ];

  invoke<unknown>('get_zuki_visible').then((visible) => {
    if (running && typeof visible === 'boolean') set({ zukiVisible: visible });
  }, logFailure('visibility'));
  invoke<unknown>('get_desktop_state').then((answer) => {
    if (!running || !isRecord(answer)) return;
    const fullscreen = isRecord(answer.fullscreen) ? answer.fullscreen.fullscreen : undefined;
    if (typeof fullscreen === 'boolean') get().setFullscreen(fullscreen);
    if (typeof answer.batterySaver === 'boolean') get().setBatterySaver(answer.batterySaver);
  }, logFailure('desktop state'));

  const unsubscribeShortcut = useAppStore.subscribe(syncCompanionShortcut);
  syncCompanionShortcut();

  if (get().status === 'ready') {
    const nowMs = Date.now();
    scheduleCheckIn(nextCheckInAt(buildNudgeInput(nowMs), memory), nowMs);
  }
  const nudgeInterval = setInterval(nudgeTick, NUDGE_TICK_MS);
  const unsubscribeTrigger = useAppStore.subscribe((next, previous) => {
    if (TRIGGER_FIELDS.some((field) => next[field] !== previous[field])) nudgeTick();
  });

  publishCompanionState(true);

  const shellTick = setInterval(() => {
    const s = get();
    s.updateReflectionDue();
    s.expireSnooze();
    s.checkDay().catch((failure: unknown) => console.error('[app] day check', failure));
  }, SHELL_TICK_MS);
  const stopRollover = watchDayRollover({ check: () => get().checkDay() });
  const stopQuit = holdListener('app://quit-requested', () => void flushAndQuit());

  return () => {
    if (!running) return;
    running = false;
    clearInterval(shellTick);
    stopRollover();
    stopQuit();
    unsubscribePublish();
    unsubscribeShortcut();
    unsubscribeTrigger();
    clearInterval(nudgeInterval);
    clearTimeout(checkInTimer);
    for (const stop of listeners) stop();
  };
}
