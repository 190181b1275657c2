/*
 * The host's authentication state as the main window sees it, and the texts and predicates that
 * gate the application on it. The state itself is the host contract's.
 */
import { hostCommands } from '../../shared/host';
import type { AuthState, AuthStatus, AuthUser } from '../../shared/host';

export type { AuthState, AuthStatus, AuthUser };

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

/**
 * The host's word that this computer's clock looks wrong: its answers from the account service
 * (their date, or a certificate refused for its dates) disagree with the clock.
 */
export function clockLooksWrong(auth: AuthState | null): boolean {
  return auth?.error === 'clock';
}

/**
 * The host's word that what sign-in keeps on this computer (the installation's identity, the
 * stored session) could not be written because its disk has no room left.
 */
export function diskFull(auth: AuthState | null): boolean {
  return auth?.error === 'disk_full';
}

export const signIn = hostCommands.authSignIn;
export const cancelSignIn = hostCommands.authCancelSignIn;
export const signOut = hostCommands.authSignOut;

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
