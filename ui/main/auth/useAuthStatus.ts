import { createContext, useContext, useEffect, useState } from 'react';
import { invoke } from '../../shared/host';
import { holdListener } from '../hostEvents';
import { decodeAuthState } from './authState';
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

    const stop = holdListener<unknown>('auth://state', (payload) => {
      eventArrived = true;
      const next = decodeAuthState(payload);
      if (!next) {
        console.error('[auth] state', payload);
        return;
      }
      if (mounted) setAuth(next);
    });

    invoke<unknown>('auth_status').then(
      (answer) => {
        if (!mounted || eventArrived) return;
        const next = decodeAuthState(answer);
        if (next) setAuth(next);
        else console.error('[auth] status', answer);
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
