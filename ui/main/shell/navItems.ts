import { Activity, Clock, PawPrint, SlidersHorizontal, Target } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import type { Page } from '../store/shellSlice';

/** The sidebar's entries, in order. The Day Wrap page has none: it opens from its own prompts. */
export const NAV_ITEMS: ReadonlyArray<{ page: Page; label: string; icon: LucideIcon }> = [
  { page: 'today', label: 'Today', icon: Clock },
  { page: 'goals', label: 'Goals', icon: Target },
  { page: 'reviews', label: 'Reviews', icon: Activity },
  { page: 'companion', label: 'Companion', icon: PawPrint },
  { page: 'settings', label: 'Settings', icon: SlidersHorizontal },
];
