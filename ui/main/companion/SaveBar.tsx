/*
 * The Companion page's save bar, kept in view at the bottom: the draft's status line (announced
 * to screen readers), "Restore Defaults" and "Save & Apply Changes".
 */
import { CheckCircle2, Save } from 'lucide-react';
import { cx } from '../kit';
import { statusLine } from './companionDraft';
import type { SaveStatus } from './companionDraft';

export function SaveBar({
  saveStatus,
  unsaved,
  onSave,
  onRestore,
}: {
  saveStatus: SaveStatus;
  unsaved: boolean;
  onSave: () => Promise<void>;
  onRestore: () => void;
}) {
  const status = statusLine(saveStatus, unsaved);
  return (
    <div className="sticky bottom-4 z-10 flex flex-wrap items-center justify-between gap-3 rounded-xl border border-hairline bg-surface-mid/95 px-4 py-3 shadow-pop">
      <div
        role="status"
        className={cx(
          'flex items-center gap-2 text-[13px]',
          status.tone === 'error'
            ? 'text-recovery'
            : status.tone === 'unsaved'
              ? 'text-fg'
              : 'text-fg-muted',
        )}
      >
        {status.tone === 'saved' && (
          <CheckCircle2 size={14} className="text-focus-soft" aria-hidden />
        )}
        {status.text}
      </div>
      <div className="flex gap-2">
        <button
          type="button"
          onClick={onRestore}
          className="h-9 rounded-lg border border-hairline bg-surface-low px-3.5 text-sm text-fg hover:bg-surface-high"
        >
          Restore Defaults
        </button>
        <button
          type="button"
          disabled={!unsaved || saveStatus.kind === 'saving'}
          onClick={() => void onSave()}
          className="flex h-9 items-center gap-2 rounded-lg bg-focus px-3.5 text-sm font-semibold text-focus-ink enabled:hover:bg-focus-soft disabled:cursor-not-allowed disabled:bg-surface-high disabled:text-fg-subtle"
        >
          <Save size={15} aria-hidden />
          Save &amp; Apply Changes
        </button>
      </div>
    </div>
  );
}
