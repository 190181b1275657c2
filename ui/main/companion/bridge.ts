/*
 * The main window's hub for the companion. While a user is signed in and the data is loaded it
 * sends the companion window its snapshot and the host the tray state whenever their text
 * changes, routes every companion command (tray, shortcut, companion window) to the store, keeps
 * the shortcut registered as the settings say, follows the companion window's visibility, card
 * and monitor, and runs the nudge loop. The shell's own wiring is ui/main/shell/hostWiring.ts.
 *
 * Commands and events come from other windows and the host: their payloads are unchecked input,
 * and a command that does not fit the store's state at arrival does nothing.
 */
import { initialNudgeLoop, stepNudges } from '../../shared/companion/nudgeLoop';
import type { LoopClocks, NudgeView } from '../../shared/companion/nudgeLoop';
import { loadNudgeMemory, saveNudgeMemory } from '../../shared/companion/nudgeMemory';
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
import type { NudgeKind, SnoozeOption } from '../../shared/companion/settings';
import { COMPANION_EVENTS, PLACEMENT_EVENT, emit, hostCommands } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { isPlannedReached, sessionElapsedSeconds } from '../../shared/session/model';
import { holdListener } from '../hostEvents';
import type { AppStore } from '../store/appStore';
import type { AppState } from '../store/types';

/** How often the nudge loop looks, besides its triggers. */
export const NUDGE_TICK_MS = 15_000;

export const SHORTCUT_TAKEN_TEXT = 'Ctrl+Alt+K is already used by another app.';

/** Shows or hides the companion window; the host answers with "zuki://visibility". */
export function setZukiVisible(visible: boolean): Promise<void> {
  return hostCommands.setZukiVisible(visible);
}

/** Asks the companion window to move to the named monitor (null: the primary one). */
export function dockZuki(monitor: string | null): Promise<void> {
  return emit(COMPANION_EVENTS.dock, { monitor });
}

const logged = (action: string) => logFailure('companion', action);

function showMainWindow(): Promise<void> {
  return hostCommands.showMainWindow().catch(logged('show'));
}

/** The Day Wrap page for today, in front. */
async function openDayWrap(s: AppState): Promise<void> {
  s.openDayWrap();
  await showMainWindow();
}

/**
 * Carries out the user's answer to the current nudge. An answer to a nudge that is no longer the
 * current one does nothing; any other answer clears the nudge first. Only "primary" and, for the
 * planned end, "secondary" act on the session: an answer this window does not know changes
 * nothing else.
 */
export async function answerNudge(store: AppStore, id: unknown, action: unknown): Promise<void> {
  const s = store.getState();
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
        if (primary) await openDayWrap(s);
        break;
      default:
        break;
    }
  } catch (failure) {
    // The action's own failure is already the store's notice; what is left is a failed reload.
    logged('command')(failure);
  }
}

/** The one command of the shortcut: click-through off, the companion shown, its card open. */
async function openFromShortcut(store: AppStore): Promise<void> {
  await store.getState().setClickThrough(false);
  if (!store.getState().zukiVisible) await setZukiVisible(true);
  await emit(COMPANION_EVENTS.openCard);
}

async function runCommand(
  store: AppStore,
  command: Readonly<Record<string, unknown>>,
): Promise<void> {
  const s = store.getState();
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
      await openDayWrap(s);
      return;
    case 'snooze':
      // Passed on unchecked: an unknown option snoozes until the next morning.
      s.snoozeCompanion(command.option as SnoozeOption);
      return;
    case 'wake':
      s.wakeCompanion();
      return;
    case 'nudge':
      await answerNudge(store, command.id, command.action);
      return;
    case 'clickThroughOff':
      await s.setClickThrough(false);
      return;
    case 'shortcut':
      await openFromShortcut(store);
      return;
    default:
      return;
  }
}

/**
 * Executes one "companion://command" on the store as it is at arrival. Settles when the action
 * it started has finished; it never rejects, and reports nothing back to the sender.
 */
export async function routeCompanionCommand(
  store: AppStore,
  command: Readonly<Record<string, unknown>>,
): Promise<void> {
  try {
    await runCommand(store, command);
  } catch (failure) {
    logged('command')(failure);
  }
}

/**
 * Starts the bridge; answers the function that stops all of it. Memory (what was sent last, the
 * shortcut value requested, the nudge loop's state) belongs to one run: a new start begins fresh.
 */
export function startCompanionBridge(store: AppStore): () => void {
  let running = true;
  const get = store.getState;
  const set = store.setState;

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
      emit(COMPANION_EVENTS.snapshot, snapshot).catch(logged('snapshot'));
    }
    const tray = buildTrayState(state);
    const trayText = JSON.stringify(tray);
    if (trayText !== lastTrayText) {
      lastTrayText = trayText;
      hostCommands.updateTray(tray).catch(logged('tray'));
    }
  };

  // --- The shortcut, registered as the settings say.
  let requestedShortcut: boolean | null = null;
  const syncCompanionShortcut = () => {
    const enabled = get().companionSettings.shortcutEnabled;
    if (enabled === requestedShortcut) return;
    requestedShortcut = enabled;
    hostCommands.setCompanionShortcut(enabled).then(
      () => {
        if (running) set({ shortcutError: null });
      },
      (failure: unknown) => {
        logged('shortcut')(failure);
        if (running) set({ shortcutError: SHORTCUT_TAKEN_TEXT });
      },
    );
  };

  // --- The nudge loop: the machine of nudgeLoop.ts on the regular tick, the store's triggers
  // and the timer it asks for, with the wall and monotonic clocks of each look.
  const clocks = (): LoopClocks => ({ wallMs: Date.now(), monoMs: performance.now() });
  let loop = initialNudgeLoop(loadNudgeMemory(), clocks());
  let wakeTimer: ReturnType<typeof setTimeout> | undefined;

  const nudgeView = (nowMs: number): NudgeView => {
    const s = get();
    const active = s.activeSession;
    const snapshot = buildCompanionSnapshot(s);
    const settings = s.companionSettings;
    const toasts = new Set<NudgeKind>();
    if (settings.reflectionToast) toasts.add('reflection_time');
    if (settings.breakOverToast) toasts.add('break_over');
    return {
      prefs: settings,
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
      breakStartedAtMs: active ? isoMs(s.sessionContext?.breakStartedAt) : null,
      reflectionDue: s.reflectionDue,
      today: s.today,
      companion: {
        state: companionStateAt(snapshot, nowMs),
        line: companionLineAt(snapshot, nowMs),
      },
      companionHidden: !s.zukiVisible,
      stateKey: snapshot.state,
      cardOpen: s.zukiCardOpen,
      shown: s.nudge,
      toasts,
    };
  };

  function look(pick: boolean) {
    if (!running || get().status !== 'ready') return;
    const at = clocks();
    const step = stepNudges(loop, nudgeView(at.wallMs), at, pick);
    loop = step.state;
    if (step.remember) saveNudgeMemory(loop.memory);
    const { show } = step;
    // The shown nudge moved with a clock change keeps its id: it replaces the one stored.
    if (show && show.id === get().nudge?.id) set({ nudge: show });
    else if (show !== undefined) get().setNudge(show);
    const { toast } = step;
    if (toast === 'reflection_time' || toast === 'break_over') {
      hostCommands.showNudgeToast(toast).catch(logged('toast'));
    }
    clearTimeout(wakeTimer);
    wakeTimer =
      step.wakeAtMono === null
        ? undefined
        : setTimeout(nudgeTick, Math.max(0, step.wakeAtMono - performance.now()));
  }
  function nudgeTick() {
    look(true);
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
  const unsubscribePublish = store.subscribe(() => publishCompanionState(false));

  const listeners = [
    holdListener(COMPANION_EVENTS.request, () => publishCompanionState(true)),
    holdListener(COMPANION_EVENTS.command, (command) => {
      void routeCompanionCommand(store, command);
    }),
    holdListener(COMPANION_EVENTS.visibility, (visible) => set({ zukiVisible: visible })),
    holdListener(COMPANION_EVENTS.card, (open) => set({ zukiCardOpen: open })),
    holdListener(PLACEMENT_EVENT, ({ monitor }) => set({ zukiMonitor: monitor })),
  ];

  hostCommands.getZukiVisible().then((visible) => {
    if (running) set({ zukiVisible: visible });
  }, logged('visibility'));

  const unsubscribeShortcut = store.subscribe(syncCompanionShortcut);
  syncCompanionShortcut();

  look(false);
  const nudgeInterval = setInterval(nudgeTick, NUDGE_TICK_MS);
  const unsubscribeTrigger = store.subscribe((next, previous) => {
    if (TRIGGER_FIELDS.some((field) => next[field] !== previous[field])) nudgeTick();
  });

  publishCompanionState(true);

  return () => {
    if (!running) return;
    running = false;
    unsubscribePublish();
    unsubscribeShortcut();
    unsubscribeTrigger();
    clearInterval(nudgeInterval);
    clearTimeout(wakeTimer);
    for (const stop of listeners) stop();
  };
}
