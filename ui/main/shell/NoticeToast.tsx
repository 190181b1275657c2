import { X } from 'lucide-react';
import { LAYERS, STAYS_USABLE } from '../kit';
import { useAppStore } from '../store/appStore';

/**
 * The one notice of a failed user operation, until dismissed or replaced. It sits above every
 * dialog and stays usable while one is open.
 */
export function NoticeToast() {
  const notice = useAppStore((s) => s.notice);
  const dismissNotice = useAppStore((s) => s.dismissNotice);
  if (notice === null) return null;
  return (
    <div
      role="status"
      {...{ [STAYS_USABLE]: '' }}
      style={{ zIndex: LAYERS.notice }}
      className="fixed right-6 bottom-6 flex max-w-96 items-start gap-3 rounded-lg border border-recovery/50 bg-surface-high px-4 py-3 text-sm shadow-pop"
    >
      <p className="min-w-0 flex-1 text-recovery-soft">{notice}</p>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={dismissNotice}
        className="shrink-0 rounded-sm text-fg-muted transition-colors duration-150 hover:text-fg"
      >
        <X size={16} aria-hidden />
      </button>
    </div>
  );
}
