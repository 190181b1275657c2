import {
  Clock,
  ExternalLink,
  Flower2,
  HardDrive,
  Lightbulb,
  Lock,
  RefreshCw,
  RotateCcwClock,
  Shield,
  ShieldCheck,
} from 'lucide-react';
import { useState } from 'react';
import type { ReactNode } from 'react';
import { version } from '../../../package.json';
import { logFailure } from '../../shared/logFailure';
import { CompanionSprite } from '../../shared/companion/sprite';
import { Badge, Button, cx, Label } from '../kit';
import { cancelSignIn, clockLooksWrong, diskFull, signIn } from './authState';
import type { AuthState } from './authState';
import { GoogleMark } from './GoogleMark';

type Tone = 'plain' | 'focus' | 'recovery';

const CYCLE: ReadonlyArray<{ number: string; label: string; tone: Tone }> = [
  { number: '01', label: 'Monthly Goals', tone: 'plain' },
  { number: '02', label: 'Daily Goals', tone: 'plain' },
  { number: '03', label: 'Current Task', tone: 'plain' },
  { number: '04', label: 'Focus Session', tone: 'focus' },
  { number: '05', label: 'Return Pad', tone: 'recovery' },
  { number: '06', label: 'Daily Reflection', tone: 'plain' },
];

const NUMBER_TONE: Record<Tone, string> = {
  plain: 'text-fg-muted',
  focus: 'text-focus',
  recovery: 'text-recovery',
};

/** The dots under the cycle: the start, the focus session and the return stand out. */
const DOT_TONES = [
  'bg-focus',
  'bg-fg-muted',
  'bg-fg-muted',
  'bg-focus',
  'bg-recovery',
  'bg-fg-muted',
];

/** Refusals of sign-in and cancel are only logged: the host's next state changes the view. */
function fire(name: string, action: () => Promise<unknown>) {
  action().catch(logFailure('auth', name));
}

/** The sign-in page: the brand panel and the view for the current state. */
export function SignInGate({ status }: { status: AuthState }) {
  const [dismissed, setDismissed] = useState<AuthState | null>(null);
  let view: ReactNode;
  if (status.state === 'signing_in') view = <PendingView />;
  else if (status.state === 'auth_error' && status !== dismissed) {
    view = <FailureView cause={failureCause(status)} onBack={() => setDismissed(status)} />;
  } else view = <IdleView />;

  return (
    <div className="mx-auto grid min-h-full w-full max-w-[1920px] grid-cols-1 md:grid-cols-2">
      <BrandPanel />
      {/* The view stays in sight while the brand panel scrolls on short windows. */}
      <section
        aria-live="polite"
        className="flex min-h-[460px] items-center justify-center px-10 py-8 md:sticky md:top-0 md:h-[calc(100vh-36px)]"
      >
        <div className="w-full max-w-[420px]">{view}</div>
      </section>
    </div>
  );
}

function BrandPanel() {
  return (
    <div className="@container flex flex-col gap-5 border-hairline bg-surface-low px-10 py-7 md:border-r">
      <div>
        <h1 className="flex items-center gap-2 font-display text-[32px] leading-10 font-bold tracking-wide text-fg">
          TAVRIN
          <span className="mt-2 size-2 rounded-full bg-focus" aria-hidden />
        </h1>
        <p className="mt-1 text-fg-muted">Your Companion for Finally Locking In</p>
      </div>

      <div className="rounded-xl border border-hairline bg-canvas/60 p-5">
        <div className="flex items-center gap-2 text-recovery">
          <Flower2 size={15} aria-hidden />
          <span className="font-mono text-[11px] font-medium tracking-[0.08em] uppercase">
            Grounding Premise
          </span>
        </div>
        <blockquote className="mt-3 font-display text-lg leading-7 font-semibold text-fg">
          <span className="block">“Getting distracted is expected.</span>
          <span className="block text-focus-soft">Returning is the skill.”</span>
        </blockquote>
        <p className="mt-3 text-xs leading-5 text-fg-muted">
          Tavrin rejects streak anxiety, aggressive red sirens, and shame mechanics. Attention
          naturally ebbs; desktop ergonomics should gently steady your posture and guide the return.
        </p>
      </div>

      <div>
        <Label>Cognitive Operating Cycle</Label>
        <ol className="mt-3 grid grid-cols-2 gap-2 @sm:grid-cols-3">
          {CYCLE.map((step) => (
            <li
              key={step.number}
              className="flex items-baseline gap-2 rounded-lg border border-hairline bg-surface-mid/60 px-3 py-2"
            >
              <span className={cx('font-mono text-[11px]', NUMBER_TONE[step.tone])}>
                {step.number}
              </span>
              <span
                className={cx(
                  'text-[13px]',
                  step.tone === 'plain' ? 'text-fg-muted' : 'font-medium text-fg',
                )}
              >
                {step.label}
              </span>
            </li>
          ))}
        </ol>
        <div className="relative mt-4 flex items-center justify-between px-1" aria-hidden>
          <span className="absolute inset-x-1 top-1/2 border-t border-dashed border-hairline-strong" />
          {DOT_TONES.map((tone, i) => (
            <span key={i} className={cx('relative size-2 rounded-full', tone)} />
          ))}
        </div>
      </div>

      <div className="flex items-center gap-4 rounded-xl border border-hairline bg-surface-mid/60 p-4">
        <div className="relative flex size-16 shrink-0 items-center justify-center rounded-xl border border-hairline bg-canvas">
          <CompanionSprite state="IDLE" size={56} />
          <span className="absolute top-1.5 right-1.5 size-2 rounded-full bg-focus" aria-hidden />
        </div>
        <div className="min-w-0">
          <div className="flex items-center gap-2">
            <span className="font-display text-[15px] font-semibold text-fg">Zuki</span>
            <Badge tone="focus">COMPANION v0.1</Badge>
          </div>
          <p className="mt-1 text-[13px] leading-5 text-fg-muted">
            “Resting on the dock. Ready to anchor your morning rhythm whenever you are.”
          </p>
        </div>
      </div>

      <footer className="mt-auto flex items-center justify-between gap-4 font-mono text-[11px] text-fg-subtle">
        <span>{`v${version}-desktop (${__BUILD_TARGET__})`}</span>
        <span className="flex items-center gap-1.5 text-focus">
          <Shield size={13} aria-hidden />
          Zero Telemetry Egress
        </span>
      </footer>
    </div>
  );
}

function Tile({
  icon,
  title,
  text,
  tone = 'text-focus-soft',
}: {
  icon: ReactNode;
  title: string;
  text: string;
  tone?: string;
}) {
  return (
    <div className="flex gap-3 rounded-xl border border-hairline bg-surface-low p-4">
      <span className={cx('mt-0.5', tone)}>{icon}</span>
      <div>
        <div className="text-sm font-medium text-fg">{title}</div>
        <div className="mt-0.5 text-[13px] leading-5 text-fg-muted">{text}</div>
      </div>
    </div>
  );
}

function IdleView() {
  return (
    <div className="flex flex-col gap-6">
      <div className="flex items-center justify-between gap-3">
        <div className="flex items-center gap-2 text-focus">
          <span className="size-1.5 rounded-full bg-focus" aria-hidden />
          <span className="font-mono text-[11px] font-medium tracking-[0.08em] uppercase">
            Authentication Gateway
          </span>
        </div>
        <Badge>LOCAL IDENTITY SYNC</Badge>
      </div>
      <h2 className="font-display text-[28px] leading-9 font-semibold text-fg">
        Sign in to continue
      </h2>
      <Tile
        icon={<Lock size={17} aria-hidden />}
        title="Local Vault First"
        text="Focus sessions stay entirely on your disk."
      />
      <div className="flex flex-col gap-3">
        <Button
          variant="primary"
          size="lg"
          className="w-full"
          onClick={() => fire('sign in', signIn)}
        >
          <span className="flex size-6 items-center justify-center rounded-md bg-white">
            <GoogleMark size={15} />
          </span>
          Continue with Google
          <ExternalLink size={16} aria-hidden />
        </Button>
        <p className="text-[13px] leading-5 text-fg-muted">
          Opens your default browser to authorize via Google. Tavrin will automatically resume once
          complete.
        </p>
      </div>
      <p className="flex items-start gap-2 border-t border-hairline pt-4 text-xs leading-5 text-fg-subtle">
        <ShieldCheck size={15} className="mt-0.5 shrink-0 text-focus" aria-hidden />
        Local telemetry stays on this machine. Only authentication tokens are verified.
      </p>
    </div>
  );
}

/*
 * The ping and the spinner move in eighths of a second, on the same beats (both run 1 s from the
 * same start, and the ping's first 750 ms take six of its steps): a smooth ping and spin repaint
 * the window 60 times a second for as long as the browser takes, which without a GPU costs more
 * than a core.
 */
const PING = 'animate-[ping_1s_steps(6)_infinite]';
const SPIN = 'animate-[spin_1s_steps(8)_infinite]';

function PendingView() {
  return (
    <div className="flex flex-col gap-6">
      <Badge tone="recovery" className="self-start">
        <span className="relative flex size-2" aria-hidden>
          <span
            className={`absolute inline-flex size-full rounded-full bg-recovery opacity-75 ${PING}`}
          />
          <span className="relative inline-flex size-2 rounded-full bg-recovery" />
        </span>
        AWAITING BROWSER VERIFICATION
      </Badge>
      <div>
        <h2 className="font-display text-[28px] leading-9 font-semibold text-fg">
          Opening Google in your browser…
        </h2>
        <p className="mt-3 text-sm leading-6 text-fg-muted">
          Complete sign-in in your default browser. This window will automatically refresh once
          authorized.
        </p>
      </div>
      <div className="flex items-center gap-3 rounded-xl border border-hairline bg-surface-low p-4">
        <span
          className={`size-5 rounded-full border-2 border-surface-high border-t-focus ${SPIN}`}
          aria-hidden
        />
        <span className="font-mono text-xs text-fg-muted">Listening for loopback redirect…</span>
      </div>
      <Button
        variant="ghost"
        className="self-start"
        onClick={() => fire('cancel sign-in', cancelSignIn)}
      >
        Cancel and return to sign in
      </Button>
    </div>
  );
}

/**
 * What the failure view blames: a cause the host named and the user can mend (this computer's
 * clock, a full disk), else the browser, as a guess.
 */
type FailureCause = 'clock' | 'disk' | 'browser';

function failureCause(status: AuthState): FailureCause {
  if (clockLooksWrong(status)) return 'clock';
  if (diskFull(status)) return 'disk';
  return 'browser';
}

/** What the failure view says and advises, by cause. */
const FAILURE_TEXTS: Record<
  FailureCause,
  { text: string; icon: ReactNode; title: string; advice: string }
> = {
  clock: {
    text: 'The account service could not be reached securely because this computer’s clock looks wrong. Your local data is untouched.',
    icon: <Clock size={17} aria-hidden />,
    title: 'Check this computer’s clock',
    advice: 'Set the right date and time in your system settings, then try again.',
  },
  disk: {
    text: 'Your disk is full, so Tavrin couldn’t save what keeps you signed in on this computer. Your local data is untouched.',
    icon: <HardDrive size={17} aria-hidden />,
    title: 'Free some space on your disk',
    advice: 'Delete or move files you no longer need, then try again.',
  },
  browser: {
    text: 'The browser session timed out or was closed before finishing. You can safely try again without losing any local settings.',
    icon: <Lightbulb size={17} aria-hidden />,
    title: 'No rush or penalty',
    advice:
      'Check if your browser blocked popups or if your corporate proxy restricted local loopback.',
  },
};

/** The failure view; when the cause is known, it says so instead of guessing at the browser. */
function FailureView({ cause, onBack }: { cause: FailureCause; onBack: () => void }) {
  const texts = FAILURE_TEXTS[cause];
  return (
    <div className="flex flex-col gap-6">
      <Badge tone="recovery" className="self-start">
        <RotateCcwClock size={12} aria-hidden />
        SESSION INTERRUPTED
      </Badge>
      <div>
        <h2 className="font-display text-[28px] leading-9 font-semibold text-fg">
          Sign-in didn’t complete
        </h2>
        <p className="mt-3 text-sm leading-6 text-fg-muted">{texts.text}</p>
      </div>
      <Tile icon={texts.icon} tone="text-recovery" title={texts.title} text={texts.advice} />
      <div className="flex flex-col gap-2">
        <Button
          variant="primary"
          size="lg"
          className="w-full"
          onClick={() => fire('sign in', signIn)}
        >
          <RefreshCw size={17} aria-hidden />
          Try again with Google
        </Button>
        <Button variant="ghost" className="w-full" onClick={onBack}>
          Back to sign in options
        </Button>
      </div>
    </div>
  );
}
