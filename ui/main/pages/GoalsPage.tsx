import { EmptyPage } from './EmptyPage';

export function GoalsPage() {
  return <EmptyPage title="Goals" />;
}
