import { Clock } from 'lucide-react';
import { clockLooksWrong, isAuthenticated } from './authState';
import type { AuthState } from './authState';

/**
 * A strip above the pages while the host says this computer's clock looks wrong: signed in, the
 * sessions are timed by it; offline, the account cannot be reached until it is set right.
 */
export function ClockNotice({ auth }: { auth: AuthState | null }) {
  if (!auth || !isAuthenticated(auth.state) || !clockLooksWrong(auth)) return null;
  const consequence =
    auth.state === 'offline_authenticated'
      ? 'Tavrin can’t reach your account until it is set right, and stays signed in offline meanwhile.'
      : 'Your focus sessions are timed by it.';
  return (
    <div
      role="status"
      className="flex items-center gap-3 border-b border-recovery/40 bg-recovery/10 px-5 py-2 text-sm text-fg"
    >
      <Clock size={16} className="shrink-0 text-recovery" aria-hidden />
      <span className="min-w-0 flex-1">
        <span className="font-medium">This computer’s clock looks wrong.</span> Set the right date
        and time in your system settings. {consequence}
      </span>
    </div>
  );
}
