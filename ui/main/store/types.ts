/*
 * The main window's store state: each slice's fields and actions, and the store they make up.
 * Each slice file creates its own group (initial values and actions); `createAppStore` puts them
 * together.
 */
import type { Nudge } from '../../shared/companion/nudges';
import type { OpenDatabase } from '../data';
import type { CompanionSettings, NudgeKind, SnoozeOption } from '../../shared/companion/settings';
import type {
  AwayResolution,
  DistractionCategory,
  DurationMode,
  FocusSession,
  SessionContext,
} from '../../shared/session/records';
import type { DayWrapInput, Reflection } from '../dayWrap/records';
import type { SettledByWrap } from '../dayWrap/reflections';
import type { DraftContent, Drafts } from './draftBook';
import type { GoalInput, GoalView, MonthlyGoal } from '../goals/records';
import type { DayMetrics } from '../metrics/dayMetrics';
import type { DecisionInput, DecisionOutcome } from '../reviews/decisions';
import type { GoalDecision } from '../reviews/goalDecisions';
import type { ReviewPeriod } from '../reviews/periods';
import type { NotesInput, ReviewNotes } from '../reviews/snapshots';
import type { MonthView, WeekView } from '../reviews/views';
import type { CurrentMission, DailyTask, Leftovers, TodayStats } from '../tasks/records';
import type { TaskInput } from '../tasks/repository';

export type { TodayStats } from '../tasks/records';

/** The main window's pages; reflection (Day Wrap) has no navigation entry. */
export type Page = 'today' | 'goals' | 'reflection' | 'reviews' | 'companion' | 'settings';

export type StoreStatus = 'loading' | 'ready' | 'error';

export interface ShellFields {
  /** "loading" until `init` ends; then "ready" (final) or "error" (until a reload). */
  status: StoreStatus;
  /** The text of a failed `init`. */
  error: string | null;
  /** The user text of the last failed user operation, until dismissed or replaced. */
  notice: string | null;
  page: Page;
  /** The day key of the last `refresh`. */
  today: string;
}

export interface ShellActions {
  /**
   * Opens the database and loads the store, once per page load; never rejects. `lockedSince`
   * answers the time of the desktop's lock when the page loads during one (else null).
   */
  init: (open: OpenDatabase, lockedSince?: () => Promise<number | null>) => Promise<void>;
  /** Reloads today's data; rejects when a load fails, keeping every field. */
  refresh: () => Promise<void>;
  navigate: (page: Page) => void;
  dismissNotice: () => void;
  /** Saves every draft not stored yet and waits for every queued write; never rejects. */
  flushPendingWrites: () => Promise<void>;
  /** Hands the host what is still not stored, for it to keep past an exit; never rejects. */
  keepUnstored: () => Promise<void>;
  /**
   * Joins the page's one write queue: `run` starts once the writes queued under `key` before it
   * have settled, and quitting waits for it. Answers the write itself.
   */
  queueWrite: <T>(key: string, run: () => Promise<T>) => Promise<T>;
  /** Refreshes when the day of `now` is no longer `today` (only once the store is ready). */
  checkDay: (now?: Date | number) => Promise<void>;
}

export type AppState = ShellFields &
  ShellActions &
  DraftFields &
  DraftActions &
  SessionFields &
  SessionActions &
  TaskFields &
  TaskActions &
  GoalFields &
  GoalActions &
  ReviewFields &
  ReviewActions &
  DesktopFields &
  DesktopActions &
  DayWrapFields &
  DayWrapActions &
  CompanionFields &
  CompanionActions;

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

/** What the add-task form holds while it is typed. */
export interface TaskDraft {
  title: string;
  /** As typed: digits only, blank for none. */
  estimate: string;
  important: boolean;
  /** The chosen goal's id, blank for none. */
  goalId: string;
}

/** What the goal editor holds while it is typed. */
export interface GoalDraft {
  title: string;
  description: string;
  category: string;
  targetType: string;
  /** As typed. */
  target: string;
}

/** The session the user just finished, with its task, until dismissed. */
export interface CompletedSession {
  session: FocusSession;
  /**
   * The session's task as it now stands: each refresh reads it again, following it to the copy
   * it was carried forward to; null once its row is gone.
   */
  task: DailyTask | null;
}

/** The store's `mission`: the row, its task and the task's goal. */
export interface MissionView {
  mission: CurrentMission;
  task: DailyTask;
  goal: MonthlyGoal | null;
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

/** Today's plan as `refresh` loads it. */
export interface TaskFields {
  todayTasks: readonly DailyTask[];
  mission: MissionView | null;
  leftovers: Leftovers | null;
  todayStats: TodayStats;
}

export interface TaskActions {
  /** Not through `runAction`: a refusal reaches the form that asked; refreshes on success. */
  createTask: (input: TaskInput) => Promise<void>;
  toggleTask: (task: DailyTask) => Promise<void>;
  setMission: (taskId: string) => Promise<void>;
  clearMission: () => Promise<void>;
  carryLeftover: (taskId: string) => Promise<void>;
  dropLeftover: (taskId: string) => Promise<void>;
  carryAllLeftovers: (taskIds: readonly string[]) => Promise<void>;
}

/** The monthly goals as `refresh` loads them. */
export interface GoalFields {
  /**
   * The goals of this month and last month, and those of the tasks of the last 14 days, in
   * goals order; the Goals page reads the other months itself (`loadEarlierGoals`).
   */
  goals: readonly GoalView[];
  /** Last month's active goals still awaiting their month-end decision. */
  monthEnd: { month: string; goalIds: string[] } | null;
  /** Goal id → the month (YYYY-MM) it was continued into, by the decisions of these two months. */
  continuations: Readonly<Record<string, string>>;
}

/** What the Goals page lists under "Earlier months", for the page's current `month`. */
export interface EarlierGoals {
  month: string;
  /** Every goal of the other months with its tasks and progress, in goals order. */
  goals: GoalView[];
  /** Goal id → the month (YYYY-MM) it was continued into, over every month. */
  continuations: Record<string, string>;
}

/** Errors reach the caller (the goal editor, the Goals page) unchanged; writes refresh. */
export interface GoalActions {
  createGoal: (input: GoalInput) => Promise<void>;
  updateGoal: (id: string, input: GoalInput) => Promise<void>;
  deleteGoal: (id: string) => Promise<void>;
  /** Reads the goals of every month but `month`, which `refresh` does not load. */
  loadEarlierGoals: (month: string) => Promise<EarlierGoals>;
}

export interface DayWrapFields {
  /** The day the Day Wrap page shows. */
  reflectionDay: string;
  /** Today's reflection; loaded by `refresh`, replaced after each draft save of today. */
  todayReflection: Reflection | null;
  reflectionDue: boolean;
  /** When the last finish happened (any day). */
  dayCompletedAt: string | null;
  /** True for a moment after a finish. */
  dayWrapFresh: boolean;
}

/** What an edit of a wrapped day could not apply. */
export interface DayWrapEditOutcome {
  /** Tasks whose changed answer was not applied: they keep their stored answer. */
  conflicts: string[];
  /** Those of them that the wrap itself carried forward or let go. */
  settledByWrap: SettledByWrap[];
}

/** What the Day Wrap page loads for one day. */
export interface DayWrapData {
  reflection: Reflection | null;
  tasks: readonly DailyTask[];
  metrics: DayMetrics;
}

/** The Day Wrap's actions; their errors reach the page. */
export interface DayWrapActions {
  /** Shows the Day Wrap page on `day`, today unless given. */
  openDayWrap: (day?: string) => void;
  loadDayWrap: (day: string) => Promise<DayWrapData>;
  /** Queued after the day's earlier saves; the promise is the write itself. */
  saveDayWrapDraft: (day: string, patch: DayWrapInput) => Promise<Reflection>;
  /** Stores `input` as the wrapped day; edits made meanwhile stay the day's draft on a failure. */
  finishDay: (day: string, input: DayWrapInput) => Promise<void>;
  /** Refused while the day's draft cannot be stored. */
  skipDay: (day: string) => Promise<void>;
  editDayWrap: (day: string, input: DayWrapInput) => Promise<DayWrapEditOutcome>;
  /** Recomputes whether the wrap is due; writes only a change. */
  updateReflectionDue: (now?: Date | number) => void;
}

export interface ReviewFields {
  /** The month the Reviews page opens on (month-end "Review goals"), until cleared. */
  reviewsMonth: string | null;
}

/** What the user types for a goal to modify next month. */
export interface DecisionDraft {
  title: string;
  /** As typed; blank is no target. */
  target: string;
  /** The goal has no target: the target is always none. */
  qualitative: boolean;
}

/** The review pages' actions; their errors reach the page. */
export interface ReviewActions {
  /** Shows the Reviews page on the month tab of `month`. */
  openMonthlyReview: (month: string) => void;
  clearReviewsMonth: () => void;
  /** The week of `day` (today's week when none), once its pending notes writes have settled. */
  loadWeeklyReview: (day?: string) => Promise<WeekView>;
  /** Queued after the week's earlier notes writes and tracked for quitting; the write itself. */
  saveWeeklyReviewNotes: (day: string, notes: NotesInput) => Promise<ReviewNotes>;
  /** The month `month` (this month when none), once its pending writes have settled. */
  loadMonthlyReview: (month?: string) => Promise<MonthView>;
  saveMonthlyReviewNotes: (month: string, notes: NotesInput) => Promise<ReviewNotes>;
  /** Waits for the period's notes writes; rejects with the failure when the latest one failed. */
  settleReviewNotes: (period: Pick<ReviewPeriod, 'kind' | 'key'>) => Promise<void>;
  /** Queued after the month's earlier decision writes; answers the month's new list. */
  saveGoalDecision: (month: string, input: DecisionInput) => Promise<GoalDecision[]>;
  /**
   * Carries out the month's pending decisions after its typed modify drafts are stored and its
   * queued decision writes have run, then refreshes. Refused while a typed draft can't be stored.
   */
  applyGoalDecisions: (month: string) => Promise<DecisionOutcome>;
}

/** What the host reports of the desktop. */
export interface DesktopFields {
  /** A full-screen application covers a monitor. */
  fullscreen: boolean;
  batterySaver: boolean;
}

/** The desktop flags, each set only when it changes. */
export interface DesktopActions {
  setFullscreen: (fullscreen: boolean) => void;
  setBatterySaver: (batterySaver: boolean) => void;
}

/** The companion's fields; the bridge writes the four window fields from host replies. */
export interface CompanionFields {
  companionSettings: CompanionSettings;
  /** ISO end of the snooze. */
  snoozedUntil: string | null;
  nudge: Nudge | null;
  /** The companion window's shown flag as the host last reported it. */
  zukiVisible: boolean;
  zukiCardOpen: boolean;
  /** The monitor the companion window is on. */
  zukiMonitor: string | null;
  /** Why the shortcut could not be registered. */
  shortcutError: string | null;
}

export interface CompanionActions {
  /** Not through `runAction`: a failure reaches the caller and the settings stay. */
  saveCompanionSettings: (settings: CompanionSettings) => Promise<void>;
  /** Writes only when the value differs. */
  setClickThrough: (on: boolean) => Promise<void>;
  snoozeCompanion: (option: SnoozeOption | undefined, now?: Date | number) => void;
  wakeCompanion: () => void;
  /** Wakes the companion once its snooze has ended. */
  expireSnooze: (now?: Date | number) => void;
  /** A nudge with the current one's id changes nothing. */
  setNudge: (nudge: Nudge | null) => void;
  /** Raises the kind's less-often level and clears the nudge. */
  lessOftenNudge: (kind: NudgeKind) => Promise<void>;
}
