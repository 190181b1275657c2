import {
  Archive,
  BadgeCheck,
  Database,
  KeyRound,
  Laptop,
  LogOut,
  MonitorCheck,
  ShieldCheck,
} from 'lucide-react';
import { useState } from 'react';
import type { ReactNode } from 'react';
import { Badge, Button, Card, Label, PulseDot } from '../kit';
import { accountInitials, accountName, signOut } from './authState';
import type { AuthUser } from './authState';
import { GoogleMark } from './GoogleMark';
import { RevokeFailedNotice } from './RevokeFailedNotice';
import { SignOutDialog } from './SignOutDialog';

function Fact({ icon, title, text }: { icon: ReactNode; title: string; text: string }) {
  return (
    <Card className="flex gap-3 p-4">
      <span className="mt-0.5 text-fg-muted">{icon}</span>
      <div>
        <Label>{title}</Label>
        <div className="mt-1 text-[13px] leading-5 text-fg">{text}</div>
      </div>
    </Card>
  );
}

/** The signed-in account, what signing out does, and the way to do it. */
export function AccountPage({ user }: { user: AuthUser }) {
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [revokeFailed, setRevokeFailed] = useState(false);
  const email = user.email || null;

  const runSignOut = () => {
    setConfirmOpen(false);
    setRevokeFailed(false);
    signOut().catch(() => setRevokeFailed(true));
  };

  return (
    <div className="flex max-w-[880px] flex-col gap-6 px-8 py-7">
      <div>
        <div className="font-mono text-[11px] font-medium tracking-[0.08em] text-focus uppercase">
          SETTINGS // ACCOUNT IDENTITY
        </div>
        <h1 className="mt-2 font-display text-[28px] leading-9 font-semibold text-fg">Account</h1>
        <p className="mt-1 text-sm text-fg-muted">
          Manage your active session and identity connection for this desktop environment.
        </p>
      </div>

      {revokeFailed ? (
        <RevokeFailedNotice onRetry={runSignOut} onDismiss={() => setRevokeFailed(false)} />
      ) : null}

      <Card className="flex items-center gap-5 p-5">
        <div className="relative shrink-0">
          <div
            aria-hidden
            className="flex size-16 items-center justify-center rounded-xl border border-hairline bg-surface-mid font-display text-xl font-semibold text-focus-soft"
          >
            {accountInitials(user)}
          </div>
          <span className="absolute -right-1.5 -bottom-1.5 flex size-6 items-center justify-center rounded-full border-2 border-surface-low bg-focus text-focus-ink">
            <ShieldCheck size={13} aria-hidden />
          </span>
        </div>
        <div className="min-w-0 flex-1">
          <h2 className="truncate font-display text-lg font-semibold text-fg">
            {accountName(user)}
          </h2>
          <div className="mt-1.5 flex flex-wrap items-center gap-2">
            <span className="inline-flex items-center gap-1.5 rounded-full border border-hairline bg-surface-mid px-2.5 py-0.5 text-xs text-fg">
              <GoogleMark size={12} />
              Connected with Google
            </span>
            {email ? (
              <span className="truncate font-mono text-xs text-fg-muted">{email}</span>
            ) : null}
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-2 text-xs text-focus-soft">
          <PulseDot pulsing tone="focus" className="size-2 rounded-full" />
          Session Active
        </div>
      </Card>

      <div className="grid grid-cols-2 gap-3">
        <Fact
          icon={<KeyRound size={17} aria-hidden />}
          title="Authentication Protocol"
          text="Google OAuth 2.0 (System Browser Handshake)"
        />
        <Fact
          icon={<Laptop size={17} aria-hidden />}
          title="Vault Boundary"
          text="Single-user local vault · Connected to this Linux desktop"
        />
      </div>

      <p className="flex gap-3 rounded-xl border border-focus/30 bg-focus/5 p-4 text-[13px] leading-5 text-fg-muted">
        <BadgeCheck size={17} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
        <span>
          <strong className="font-semibold text-fg">Local Sovereignty Guarantee:</strong> Your focus
          sessions, daily reflections, and goal histories are stored locally on this machine in your
          SQLite database. Signing out disconnects your Google identity session but does not delete
          local productivity records.
        </span>
      </p>

      <section aria-labelledby="continuity-title" className="flex flex-col gap-3">
        <h3 id="continuity-title" className="flex items-center gap-2 text-sm font-semibold text-fg">
          <Database size={16} className="text-fg-muted" aria-hidden />
          Local Data &amp; Storage Continuity
        </h3>
        <div className="grid grid-cols-2 gap-3">
          <Card className="flex flex-col gap-1.5 p-4">
            <Archive size={17} className="text-plan-soft" aria-hidden />
            <div className="text-sm font-medium text-fg">Local Productivity Records Preserved</div>
            <p className="text-[13px] leading-5 text-fg-muted">
              Your historical focus blocks, reflection notes, and goal outlines remain intact in
              your local database.
            </p>
          </Card>
          <Card className="flex flex-col gap-1.5 p-4">
            <MonitorCheck size={17} className="text-plan-soft" aria-hidden />
            <div className="text-sm font-medium text-fg">Re-authentication Flow</div>
            <p className="text-[13px] leading-5 text-fg-muted">
              When signing back in, authenticate with this same Google account
              {email ? ` (${email})` : ''} to reconnect seamlessly to your local database without
              configuration drift.
            </p>
          </Card>
        </div>
      </section>

      <section
        aria-labelledby="sign-out-section-title"
        className="flex items-center gap-6 rounded-xl border border-danger/25 bg-surface-low p-5"
      >
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <h3 id="sign-out-section-title" className="text-sm font-semibold text-fg">
              Session Sign Out
            </h3>
            <Badge>Local Scope</Badge>
          </div>
          <p className="mt-1.5 text-[13px] leading-5 text-fg-muted">
            Ending your session revokes the active token family on this device, locks companion
            overlay nudges, and returns Tavrin to the sign-in gateway. Your productivity data
            remains safely on this device.
          </p>
        </div>
        <Button
          variant="danger"
          className="border border-danger/40"
          onClick={() => setConfirmOpen(true)}
        >
          <LogOut size={16} aria-hidden />
          Sign out of Tavrin
        </Button>
      </section>

      {confirmOpen ? (
        <SignOutDialog
          email={email}
          onCancel={() => setConfirmOpen(false)}
          onConfirm={runSignOut}
        />
      ) : null}
    </div>
  );
}
