import type { ReactNode } from 'react';
import { CompanionSprite } from '../../shared/companion/sprite';

/** A status line in the content area, with Zuki resting above it and its way out, if any, below. */
export function ShellMessage({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 text-sm text-fg-muted">
      <CompanionSprite state="IDLE" size={64} />
      <p className="max-w-[36rem] px-6 text-center font-mono">{text}</p>
      {children}
    </div>
  );
}
