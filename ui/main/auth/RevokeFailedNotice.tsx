import { CircleAlert, RefreshCw } from 'lucide-react';
import { Button } from '../kit';

/** Shown when signing out was refused. */
export function RevokeFailedNotice({
  onRetry,
  onDismiss,
}: {
  onRetry: () => void;
  onDismiss: () => void;
}) {
  return (
    <div
      role="alert"
      className="flex items-center gap-3 rounded-xl border border-danger/40 bg-danger/10 p-4 text-sm text-danger"
    >
      <CircleAlert size={18} className="shrink-0" aria-hidden />
      <span className="min-w-0 flex-1 font-medium">
        Unable to complete remote sign-out handshake
      </span>
      <Button size="sm" variant="danger" className="border border-danger/40" onClick={onRetry}>
        <RefreshCw size={14} aria-hidden />
        Retry Revocation
      </Button>
      <Button size="sm" variant="ghost" onClick={onDismiss}>
        Dismiss Notice
      </Button>
    </div>
  );
}
