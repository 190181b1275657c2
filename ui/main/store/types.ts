/*
 * The main window's store state: the fields and actions of every slice. Each slice file declares
 * its own group beside the code that makes it; this file only puts the groups together, and
 * `createAppStore` the slices.
 */
import type { CompanionActions, CompanionFields } from './companionSlice';
import type { DayWrapActions, DayWrapFields } from './dayWrapSlice';
import type { DesktopActions, DesktopFields } from './desktopSlice';
import type { DraftActions, DraftFields } from './draftSlice';
import type { GoalActions, GoalFields } from './goalSlice';
import type { ReviewActions, ReviewFields } from './reviewSlice';
import type { SessionActions, SessionFields } from './sessionSlice';
import type { ShellActions, ShellFields } from './shellSlice';
import type { TaskActions, TaskFields } from './taskSlice';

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
