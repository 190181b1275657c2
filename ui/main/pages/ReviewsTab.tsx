import { EmptyPage } from './EmptyPage';

export function ReviewsTab() {
  return <EmptyPage title="Reviews" />;
}
