/*
 * The row both review pages end with: what completing the period does, on the left, and its
 * buttons on the right, the last one completing it. The monthly page sets it in a card.
 */
import { Check } from 'lucide-react';
import type { ReactNode } from 'react';
import { Button, Card } from '../kit';

export function PeriodFooter({
  children,
  boxed = false,
  more,
  complete,
  onComplete,
  disabled,
}: {
  /** What completing does, or where the notes go. */
  children: ReactNode;
  /** In a card of its own. */
  boxed?: boolean;
  /** Buttons before the one that completes. */
  more?: ReactNode;
  /** The completing button's text. */
  complete: string;
  onComplete: () => void;
  disabled?: boolean;
}) {
  const buttons = (
    <div className="flex flex-wrap gap-2">
      {more}
      <Button variant="primary" disabled={disabled} onClick={onComplete}>
        <Check size={16} aria-hidden />
        {complete}
      </Button>
    </div>
  );
  return boxed ? (
    <Card className="flex flex-wrap items-center justify-between gap-4 p-5">
      {children}
      {buttons}
    </Card>
  ) : (
    <footer className="flex flex-wrap items-center justify-between gap-3">
      {children}
      {buttons}
    </footer>
  );
}
