import { CircleCheck, CirclePause, LogOut } from 'lucide-react';
import { useRef } from 'react';
import { Button, LAYERS, useModalFocus } from '../kit';

/**
 * Asks before signing out. Escape anywhere cancels; the backdrop does not. "Cancel" has the focus
 * first, and the focus stays in the dialog while it is open.
 */
export function SignOutDialog({
  email,
  onCancel,
  onConfirm,
}: {
  email: string | null;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const layer = useRef<HTMLDivElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  useModalFocus(layer, { initialFocus: cancelButton, onEscape: onCancel });

  return (
    <div
      ref={layer}
      style={{ zIndex: LAYERS.windowDialog }}
      className="fixed inset-0 flex items-center justify-center bg-canvas/85 p-6"
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="sign-out-title"
        className="w-full max-w-[460px] rounded-2xl border border-hairline bg-surface-mid p-6 shadow-pop"
      >
        <div className="flex items-start gap-4">
          <span className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-danger/10 text-danger">
            <LogOut size={19} aria-hidden />
          </span>
          <div className="min-w-0">
            <h2 id="sign-out-title" className="font-display text-lg font-semibold text-fg">
              Sign out of Tavrin?
            </h2>
            {email ? <div className="truncate font-mono text-xs text-fg-muted">{email}</div> : null}
          </div>
        </div>
        <p className="mt-4 text-sm leading-6 text-fg-muted">
          You are about to sign out of{' '}
          {email ? <strong className="font-semibold text-fg">{email}</strong> : 'your account'} on
          this device.
        </p>
        <ul className="mt-4 flex flex-col gap-2.5 text-[13px] leading-5 text-fg-muted">
          <li className="flex gap-2.5">
            <CircleCheck size={16} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
            Your focus history, reflections, and goals remain safely stored in your local database.
          </li>
          <li className="flex gap-2.5">
            <CirclePause size={16} className="mt-0.5 shrink-0 text-recovery" aria-hidden />
            Desk companion (Zuki) overlays will be paused until you sign back in.
          </li>
        </ul>
        <div className="mt-6 flex justify-end gap-2">
          <Button ref={cancelButton} onClick={onCancel}>
            Cancel
          </Button>
          <Button variant="danger" className="border border-danger/40" onClick={onConfirm}>
            <LogOut size={16} aria-hidden />
            Sign out
          </Button>
        </div>
      </div>
    </div>
  );
}
