import { invoke } from '../../shared/host';

/*
 * The host's authentication state as the main window sees it, and the texts and predicates that
 * gate the application on it.
 */

export type AuthStatus =
  | 'checking'
  | 'signed_out'
  | 'signing_in'
  | 'signed_in'
  | 'offline_authenticated'
  | 'signing_out'
  | 'auth_error';

const STATUSES: ReadonlySet<string> = new Set<AuthStatus>([
  'checking',
  'signed_out',
  'signing_in',
  'signed_in',
  'offline_authenticated',
  'signing_out',
  'auth_error',
]);

export interface AuthUser {
  id: string;
  email: string | null;
  displayName: string | null;
}

export interface AuthState {
  state: AuthStatus;
  user: AuthUser | null;
  error: string | null;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

/** Reads an "auth://state" payload or an `auth_status` answer; null when it has no known status. */
export function decodeAuthState(value: unknown): AuthState | null {
  if (!isRecord(value) || typeof value.state !== 'string' || !STATUSES.has(value.state)) {
    return null;
  }
  const user =
    isRecord(value.user) && typeof value.user.id === 'string'
      ? {
          id: value.user.id,
          email: textOrNull(value.user.email),
          displayName: textOrNull(value.user.displayName),
        }
      : null;
  return { state: value.state as AuthStatus, user, error: textOrNull(value.error) };
}

export function isAuthenticated(status: AuthStatus | null | undefined): boolean {
  return status === 'signed_in' || status === 'offline_authenticated';
}

/** The states in which the window shows the sign-in gate. */
export function isSignInGateState(status: AuthStatus | null | undefined): boolean {
  return status === 'signed_out' || status === 'signing_in' || status === 'auth_error';
}

/** The placeholder text for a state; an unknown state counts as checking. */
export function authStatusText(auth: AuthState | null): string {
  switch (auth?.state ?? 'checking') {
    case 'checking':
      return 'Starting…';
    case 'signing_in':
      return 'Finish signing in in your browser…';
    case 'signing_out':
      return 'Signing out…';
    case 'auth_error':
      return "Couldn't sign in.";
    default:
      return 'Sign in to continue.';
  }
}

export const signIn = () => invoke<void>('auth_sign_in');
export const cancelSignIn = () => invoke<void>('auth_cancel_sign_in');
export const signOut = () => invoke<void>('auth_sign_out');

/** The account's name as shown: the display name, else the email, else empty; blank is absent. */
export function accountName(user: AuthUser): string {
  return user.displayName?.trim() || user.email || '';
}

/** The first letters of the first two words of the name, else of the email, else "?". */
export function accountInitials(user: AuthUser): string {
  const words = (user.displayName ?? '')
    .trim()
    .split(/\s+/)
    .filter((word) => word.length > 0);
  if (words.length > 0) {
    return words
      .slice(0, 2)
      .map((word) => firstCharacter(word).toUpperCase())
      .join('');
  }
  if (user.email) return firstCharacter(user.email).toUpperCase();
  return '?';
}

/** The first character as the user sees it, not half of a surrogate pair. */
const firstCharacter = (text: string) => Array.from(text)[0] ?? '';
