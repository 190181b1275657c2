import { EmptyPage } from '../pages/EmptyPage';

/** The companion and desktop-overlay settings; its settings arrive with the companion. */
export function CompanionPage() {
  return <EmptyPage title="Companion" />;
}
