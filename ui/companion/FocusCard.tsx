/*
 * The focus card beside the character, the timer pill under it, and their parts. They change
 * nothing themselves: every control sends a companion command to the main window (or, to hide,
 * asks the host), and what it changed comes back in the next snapshot.
 */
import {
  AppWindow,
  Brain,
  Check,
  ChevronDown,
  Coffee,
  EyeOff,
  Moon,
  Pause,
  Play,
  RotateCcw,
  Sprout,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { ReactNode, Ref } from 'react';
import {
  cardTitle,
  chipText,
  pillClock,
  sessionButtons,
  snoozeMenuItems,
  stateTone,
  timerInfo,
} from '../shared/companion/card';
import type { CardIcon, CardTone } from '../shared/companion/card';
import type { SnoozeOption } from '../shared/companion/settings';
import { companionLineAt, companionStateAt, isSnoozed } from '../shared/companion/snapshot';
import type { CompanionSnapshot } from '../shared/companion/snapshot';
import type { CompanionState } from '../shared/companion/state';
import { cx } from '../shared/cx';
import { PulseDot } from '../shared/PulseDot';
import { formatTimeOfDay } from '../shared/dates';
import { COMPANION_EVENTS, emit, hostCommands } from '../shared/host';
import type { CompanionCommand } from '../shared/host';
import { logFailure } from '../shared/logFailure';

/** Sends a command to the main window's router; nothing comes back. */
export function sendCompanionCommand(command: CompanionCommand): void {
  emit(COMPANION_EVENTS.command, command).catch(logFailure('zuki', 'command'));
}

const ICONS: Record<CardIcon, LucideIcon> = {
  'app-window': AppWindow,
  play: Play,
  coffee: Coffee,
  pause: Pause,
  check: Check,
  'rotate-ccw': RotateCcw,
  moon: Moon,
};

const CARD_TONES: Record<CardTone, string> = {
  primary: 'bg-focus font-medium text-focus-ink shadow-sm hover:bg-focus-soft',
  recovery: 'border border-recovery/30 bg-recovery/10 text-recovery-soft hover:bg-recovery/20',
  neutral: 'border border-hairline bg-surface-mid text-fg hover:bg-surface-high',
};

export function CardButton({
  label,
  tone,
  onClick,
  children,
}: {
  label: string;
  tone: CardTone;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className={cx(
        'inline-flex h-6 items-center gap-1 whitespace-nowrap rounded-md px-2.5 text-xs transition-colors',
        CARD_TONES[tone],
      )}
    >
      {children}
    </button>
  );
}

export function IconButton({
  label,
  onClick,
  icon: Icon,
}: {
  label: string;
  onClick: () => void;
  icon: LucideIcon;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className="rounded-md p-1 text-fg-muted transition-colors hover:text-focus-soft"
    >
      <Icon size={15} aria-hidden />
    </button>
  );
}

// The focus dot pulses as the main window's dots do (a fill on a one-second beat): a CSS
// animation kept the window's page drawing at the display's rate while it ran.
const CHIP_TONES = {
  recovery: {
    chip: 'border-recovery/20 bg-recovery/10 text-recovery-soft',
    dot: 'recovery',
    pulsing: false,
  },
  muted: { chip: 'border-hairline bg-surface-mid text-fg-muted', dot: 'fg-subtle', pulsing: false },
  focus: { chip: 'border-focus/20 bg-focus/10 text-focus-soft', dot: 'focus', pulsing: true },
} as const;

export function StateChip({
  state,
  snapshot,
  now,
}: {
  state: CompanionState;
  snapshot: CompanionSnapshot | null;
  now: number;
}) {
  const tone = CHIP_TONES[stateTone(state)];
  return (
    <span
      className={cx(
        'inline-flex min-w-0 items-center gap-1.5 truncate rounded-full border px-2 py-0.5 font-mono text-[10px] uppercase tabular-nums',
        tone.chip,
      )}
    >
      <PulseDot pulsing={tone.pulsing} tone={tone.dot} className="size-1.5 shrink-0 rounded-full" />
      {chipText(state, timerInfo(snapshot, now))}
    </span>
  );
}

/** The clock under the character; its 20-px slot stays even without a session. */
export function TimerPill({
  snapshot,
  now,
  compact,
}: {
  snapshot: CompanionSnapshot | null;
  now: number;
  compact: boolean;
}) {
  const info = timerInfo(snapshot, now);
  const session = snapshot?.session;
  return (
    <div className="mt-1 flex h-5 items-center justify-center">
      {info && session && (
        <div
          data-drawn
          className={cx(
            'flex h-5 items-center gap-1.5 whitespace-nowrap rounded-full border bg-surface-high px-2.5 zuki-shadow',
            session.status === 'paused' ? 'border-recovery/50' : 'border-hairline',
          )}
        >
          {session.status === 'paused' ? (
            session.pauseReason === 'break' ? (
              <Coffee size={9} className="text-recovery-soft" aria-hidden />
            ) : (
              <Pause size={9} className="text-recovery-soft" aria-hidden />
            )
          ) : (
            // Beside the pill's clock: both change in one frame.
            <PulseDot pulsing tone="focus" className="size-2 rounded-full" />
          )}
          <span
            className={cx(
              'font-mono text-[11px] font-semibold tracking-wider tabular-nums',
              session.status === 'paused' ? 'text-recovery-soft' : 'text-fg',
            )}
          >
            {pillClock(info, compact)}
          </span>
          {!compact && info.counting && (
            <span className="font-mono text-[10px] text-fg-muted">left</span>
          )}
        </div>
      )}
    </div>
  );
}

export function SessionButtons({ snapshot }: { snapshot: CompanionSnapshot }) {
  return (
    <>
      {sessionButtons(snapshot).map((b) => {
        const Icon = ICONS[b.icon];
        return (
          <CardButton
            key={b.text}
            label={b.label}
            tone={b.tone}
            onClick={() => sendCompanionCommand(b.command)}
          >
            <Icon size={13} aria-hidden />
            {b.text}
          </CardButton>
        );
      })}
    </>
  );
}

export function SnoozeMenu({
  preferred,
  onPick,
  menuRef,
  below = false,
}: {
  preferred: SnoozeOption;
  onPick: (option: SnoozeOption) => void;
  menuRef?: Ref<HTMLDivElement>;
  /** Opens under the card (the window grew downward) rather than over it. */
  below?: boolean;
}) {
  const preferredRef = useRef<HTMLButtonElement>(null);
  useEffect(() => preferredRef.current?.focus(), []);
  return (
    <div
      ref={menuRef}
      data-drawn
      role="menu"
      aria-label="Snooze Zuki"
      className={cx(
        'absolute right-0 z-10 w-[260px] rounded-lg border border-hairline bg-surface-low p-1.5 zuki-shadow',
        below ? 'top-full mt-2' : 'bottom-full mb-2',
      )}
    >
      <div className="flex items-center justify-between px-2 py-1.5">
        <span className="font-mono text-[11px] uppercase text-recovery-soft">Snooze Zuki</span>
        <Moon size={14} className="text-recovery-soft" aria-hidden />
      </div>
      {snoozeMenuItems(preferred).map((item) => (
        <button
          key={item.option}
          ref={item.preferred ? preferredRef : undefined}
          type="button"
          role="menuitem"
          onClick={() => onPick(item.option)}
          className={cx(
            'flex w-full items-center justify-between gap-2 rounded-md px-2 py-1.5 text-left text-xs text-fg hover:bg-surface-mid',
            item.preferred && 'bg-surface-mid',
          )}
        >
          <span>{item.label}</span>
          <span className="font-mono text-[10px] text-fg-muted">{item.hint}</span>
        </button>
      ))}
    </div>
  );
}

export function FocusCard({
  snapshot,
  now,
  cardRef,
  menuRef,
  menuBelow = false,
  onSnoozed,
}: {
  snapshot: CompanionSnapshot;
  now: number;
  cardRef?: Ref<HTMLDivElement>;
  menuRef?: Ref<HTMLDivElement>;
  menuBelow?: boolean;
  onSnoozed: () => void;
}) {
  const [menuOpen, setMenuOpen] = useState(false);
  const state = companionStateAt(snapshot, now);
  const line = companionLineAt(snapshot, now);
  const snoozed = isSnoozed(snapshot, now);
  const info = timerInfo(snapshot, now);
  const paused = snapshot.session?.status === 'paused';

  const pick = (option: SnoozeOption) => {
    setMenuOpen(false);
    sendCompanionCommand({ type: 'snooze', option });
    onSnoozed();
  };

  return (
    <div
      ref={cardRef}
      data-drawn
      className="relative mb-1 flex w-[260px] shrink-0 flex-col gap-2 rounded-xl border border-hairline bg-surface-low p-3 zuki-shadow"
    >
      {menuOpen && (
        <SnoozeMenu
          preferred={snapshot.settings.defaultSnooze}
          onPick={pick}
          menuRef={menuRef}
          below={menuBelow}
        />
      )}
      {/* A long chip (a title with returns, a clock with "left") moves under the title. */}
      <div className="flex flex-wrap items-center gap-x-2 gap-y-1 border-b border-hairline pb-2">
        <span className="flex size-6 shrink-0 items-center justify-center" aria-hidden>
          <Sprout size={14} className="text-focus-soft" />
        </span>
        <span className="shrink-0 text-sm font-medium text-fg">{cardTitle(snapshot.returns)}</span>
        <span className="ml-auto flex max-w-full min-w-0">
          <StateChip state={state} snapshot={snapshot} now={now} />
        </span>
      </div>

      {snoozed && snapshot.snoozedUntilMs !== null ? (
        <button
          type="button"
          onClick={() => sendCompanionCommand({ type: 'wake' })}
          className="flex w-full flex-col items-start gap-0.5 rounded-md text-left text-xs"
        >
          <span>
            <span className="text-recovery-soft">
              Sleeping until {formatTimeOfDay(new Date(snapshot.snoozedUntilMs))}
            </span>{' '}
            <span className="text-fg-muted">(Click to wake)</span>
          </span>
          <span className="w-full truncate text-fg-muted">
            Rest state active. No sound, notifications silenced.
          </span>
        </button>
      ) : (
        <div className="flex min-w-0 flex-col gap-1">
          {snapshot.missionTitle !== null && (
            <div className="truncate text-sm text-fg" title={snapshot.missionTitle}>
              {snapshot.missionTitle}
            </div>
          )}
          <div className="flex items-start gap-1.5 text-xs text-recovery-soft">
            <Brain size={13} className="mt-0.5 shrink-0" aria-hidden />
            <span className="line-clamp-2">“{line}”</span>
          </div>
        </div>
      )}

      {info && info.progress !== null && (
        <div className="h-1.5 w-full overflow-hidden rounded-full bg-surface-high">
          <div
            data-testid="card-progress"
            className={cx('h-full rounded-full', paused ? 'bg-recovery' : 'bg-focus')}
            style={{ width: `${Math.round(info.progress * 100)}%` }}
          />
        </div>
      )}

      <div className="flex flex-wrap items-center gap-1.5">
        <SessionButtons snapshot={snapshot} />
        {!snoozed && (
          <CardButton label="Snooze Zuki" tone="neutral" onClick={() => setMenuOpen((o) => !o)}>
            Snooze
            <ChevronDown size={13} aria-hidden />
          </CardButton>
        )}
        <span className="ml-auto flex items-center">
          <IconButton
            label="Open TAVRIN"
            icon={AppWindow}
            onClick={() => sendCompanionCommand({ type: 'open' })}
          />
          <IconButton
            label="Hide Zuki"
            icon={EyeOff}
            onClick={() =>
              void hostCommands.setZukiVisible(false).catch(logFailure('zuki', 'hide'))
            }
          />
        </span>
      </div>
    </div>
  );
}
