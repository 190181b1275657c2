import { Lock } from 'lucide-react';
import { LAYERS } from '../kit';

/** Covers the window while the local data closes on sign-out. */
export function ClosingVaultOverlay() {
  return (
    <div
      style={{ zIndex: LAYERS.closing }}
      className="fixed inset-0 flex items-center justify-center bg-canvas/90"
    >
      <div role="status" aria-live="polite" className="flex w-72 flex-col items-center gap-4">
        <div className="relative flex size-16 items-center justify-center">
          <span
            className="absolute inset-0 animate-spin rounded-full border-2 border-surface-high border-t-focus"
            aria-hidden
          />
          <Lock size={22} className="text-focus-soft" aria-hidden />
        </div>
        <div className="font-display text-lg font-semibold text-fg">Closing Local Vault</div>
        <p className="text-center text-[13px] leading-5 text-fg-muted">
          Revoking session &amp; flushing memory cache… Returning to sign-in gateway.
        </p>
        <div className="h-1 w-full overflow-hidden rounded-full bg-surface-high" aria-hidden>
          <div className="h-full w-2/3 animate-pulse rounded-full bg-focus" />
        </div>
      </div>
    </div>
  );
}
