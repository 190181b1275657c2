import { EmptyPage } from './EmptyPage';

export function DayWrapPage() {
  return <EmptyPage title="Day Wrap" />;
}
