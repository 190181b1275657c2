import { EmptyPage } from './EmptyPage';

export function TodayPage() {
  return <EmptyPage title="Today" />;
}
