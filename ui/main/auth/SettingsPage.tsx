import { useState } from 'react';
import { AccountPage } from './AccountPage';
import type { AuthUser } from './authState';
import { useAuth } from './useAuthStatus';

/**
 * The Settings page. It keeps showing the last user it saw, so the account stays on screen while
 * signing out clears the user from the state.
 */
export function SettingsPage() {
  const user = useAuth()?.user ?? null;
  const [shownUser, setShownUser] = useState<AuthUser | null>(user);
  if (user !== null && user !== shownUser) setShownUser(user);

  return (
    <div className="flex flex-col">
      <nav
        aria-label="Settings"
        className="flex items-center gap-1 border-b border-hairline px-8 pt-4"
      >
        <span
          aria-current="page"
          className="-mb-px border-b-2 border-focus px-3 pb-2.5 text-[13px] font-medium text-focus-soft"
        >
          Account
        </span>
      </nav>
      {shownUser ? <AccountPage user={shownUser} /> : null}
    </div>
  );
}
