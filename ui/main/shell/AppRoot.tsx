import { RotateCw } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { setStorageUser } from '../../shared/companion/storageUser';
import { hostCommands } from '../../shared/host';
import { authStatusText, isAuthenticated, isSignInGateState } from '../auth/authState';
import { ClockNotice } from '../auth/ClockNotice';
import { ClosingVaultOverlay } from '../auth/ClosingVaultOverlay';
import { SignInGate } from '../auth/SignInGate';
import { AuthContext, useAuthStatus } from '../auth/useAuthStatus';
import { startCompanionBridge } from '../companion/bridge';
import { useCompanionState } from '../companion/useCompanionState';
import type { OpenDatabase } from '../data';
import { Button } from '../kit';
import { startAwayWatcher } from '../sessions/awayWatcher';
import { WelcomeBackDialog } from '../sessions/WelcomeBackDialog';
import { useAppStore, useAppStoreApi } from '../store/appStore';
import { startHostWiring } from './hostWiring';
import { NoticeToast } from './NoticeToast';
import { PageSwitch, preloadPages } from './PageSwitch';
import { watchQuitWhileNotReady } from './quit';
import { reloadPage } from './reload';
import { PageBoundary } from './PageBoundary';
import { ShellMessage } from './ShellMessage';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';

/** The desktop's lock, for a page that loads while the session is locked. */
const lockedSince = () => hostCommands.getDesktopState().then((d) => d.lockedSinceMs);

/**
 * The main window's root: the sign-in gate, a status message or the current page, decided by
 * the authentication state and the store's status. Once signed in it opens the user's data with
 * `openDatabase`; while the data is loaded it runs the host wiring, the companion bridge and the
 * away watch on the store of the view tree.
 */
export function AppRoot({ openDatabase }: { openDatabase: OpenDatabase }) {
  const store = useAppStoreApi();
  const status = useAppStore((s) => s.status);
  const error = useAppStore((s) => s.error);
  const page = useAppStore((s) => s.page);
  const navigate = useAppStore((s) => s.navigate);
  const companion = useCompanionState();
  const auth = useAuthStatus();

  const authenticated = isAuthenticated(auth?.state);
  const ready = authenticated && status === 'ready';
  const userId = auth?.user?.id ?? null;

  useEffect(() => {
    if (!authenticated) return;
    setStorageUser(userId);
    void store.getState().init(openDatabase, lockedSince);
    // The pages load while the data opens, so the first one shows without a wait.
    void preloadPages();
  }, [authenticated, userId, store, openDatabase]);

  // Exactly one quit listener at a time: the host wiring's (which saves first) while ready.
  useEffect(() => (ready ? startHostWiring(store) : watchQuitWhileNotReady()), [ready, store]);
  useEffect(() => (ready ? startCompanionBridge(store) : undefined), [ready, store]);
  useEffect(() => (ready ? startAwayWatcher(store, { lockedSince }) : undefined), [ready, store]);

  // Leaving the authenticated states discards everything of the user by reloading the page.
  const wasAuthenticated = useRef(authenticated);
  useEffect(() => {
    if (wasAuthenticated.current && !authenticated) reloadPage();
    wasAuthenticated.current = authenticated;
  }, [authenticated]);

  if (auth && isSignInGateState(auth.state)) {
    return (
      <div className="flex h-full flex-col bg-canvas">
        <TitleBar companionState={companion.state} />
        <main className="min-h-0 flex-1 overflow-y-auto">
          <SignInGate status={auth} />
        </main>
      </div>
    );
  }

  const closing = auth?.state === 'signing_out' && status === 'ready';
  // Without the data only the account page works: the way to sign out stays open.
  const failed = authenticated && status === 'error';
  const showPage =
    ((authenticated || closing) && status === 'ready') || (failed && page === 'settings');
  return (
    <AuthContext.Provider value={auth}>
      <div className="flex h-full flex-col bg-canvas">
        <TitleBar companionState={companion.state} />
        <ClockNotice auth={auth} />
        <div className="flex min-h-0 flex-1">
          <Sidebar
            page={page}
            onNavigate={navigate}
            companionState={companion.state}
            companionLine={companion.line}
          />
          <main className="min-w-0 flex-1 overflow-y-auto">
            {!authenticated && !closing ? <ShellMessage text={authStatusText(auth)} /> : null}
            {authenticated && status === 'loading' ? (
              <ShellMessage text="Opening your local data…" />
            ) : null}
            {failed && page !== 'settings' ? (
              <ShellMessage text={`Couldn't open local data: ${error ?? ''}`}>
                <Button variant="primary" onClick={() => reloadPage()}>
                  <RotateCw size={16} aria-hidden />
                  Try again
                </Button>
              </ShellMessage>
            ) : null}
            {showPage ? (
              <PageBoundary key={page}>
                <PageSwitch page={page} />
              </PageBoundary>
            ) : null}
          </main>
        </div>
        {ready ? <WelcomeBackDialog /> : null}
        {closing ? <ClosingVaultOverlay /> : null}
        <NoticeToast />
      </div>
    </AuthContext.Provider>
  );
}
