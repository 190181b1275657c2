import { SettingsPage } from '../auth/SettingsPage';
import { CompanionPage } from '../companion/CompanionPage';
import { DayWrapPage } from '../pages/DayWrapPage';
import { GoalsPage } from '../pages/GoalsPage';
import { ReviewsTab } from '../pages/ReviewsTab';
import { TodayPage } from '../today/TodayPage';
import type { Page } from '../store/types';

/** The page named by `page`; each visit mounts the page afresh. */
export function PageSwitch({ page }: { page: Page }) {
  switch (page) {
    case 'today':
      return <TodayPage />;
    case 'goals':
      return <GoalsPage />;
    case 'reflection':
      return <DayWrapPage />;
    case 'reviews':
      return <ReviewsTab />;
    case 'companion':
      return <CompanionPage />;
    case 'settings':
      return <SettingsPage />;
    default:
      return null;
  }
}
