import { createContext, useContext, useEffect, useState } from 'react';
import { hostCommands } from '../../shared/host';
import { holdListener } from '../hostEvents';
import type { AuthState } from './authState';

/**
 * Follows the host's authentication state: every "auth://state" event, and the `auth_status`
 * answer only if no event came first (an event is always the newer news). Null until known.
 */
export function useAuthStatus(): AuthState | null {
  const [auth, setAuth] = useState<AuthState | null>(null);

  useEffect(() => {
    let mounted = true;
    let eventArrived = false;

    const stop = holdListener('auth://state', (next) => {
      eventArrived = true;
      if (mounted) setAuth(next);
    });

    hostCommands.authStatus().then(
      (next) => {
        if (mounted && !eventArrived) setAuth(next);
      },
      (failure: unknown) => console.error('[auth] status', failure),
    );

    return () => {
      mounted = false;
      stop();
    };
  }, []);

  return auth;
}

/** The authentication state around the application pages. */
export const AuthContext = createContext<AuthState | null>(null);

export function useAuth(): AuthState | null {
  return useContext(AuthContext);
}
