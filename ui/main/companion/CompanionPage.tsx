/*
 * The Companion page: a draft of the companion settings with a live preview, stored and applied
 * only by "Save & Apply Changes". A few controls act at once and are not part of the draft: "Show
 * Zuki", the monitor buttons and "Reset to bottom-right", and the preview-state buttons.
 */
import {
  BedDouble,
  Bell,
  CheckCircle2,
  Coffee,
  Eye,
  Info,
  Lightbulb,
  MapPin,
  MessageCircle,
  Monitor as MonitorIcon,
  MoonStar,
  Pause,
  PawPrint,
  Save,
  ScanEye,
  SlidersHorizontal,
  Timer,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import { speechLineFor } from '../../shared/companion/derive';
import { companionPacks, packPreviewImage } from '../../shared/companion/packs';
import type {
  CompanionSettings,
  NudgeCadence,
  SnoozeOption,
} from '../../shared/companion/settings';
import { SNOOZE_OPTION_LABELS } from '../../shared/companion/snooze';
import { CompanionSprite } from '../../shared/companion/sprite';
import type { CompanionState } from '../../shared/companion/state';
import { pad2 } from '../../shared/dates';
import { useNow } from '../../shared/hooks/useNow';
import { availableMonitors } from '../../shared/host';
import type { Monitor } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { cx } from '../kit/cx';
import { reflectionTime } from '../dayWrap/rules';
import { INPUT_STYLE, PulseDot } from '../kit';
import { useAppStore } from '../store/appStore';
import { dockZuki, setZukiVisible } from './bridge';
import {
  SAVE_FAILED_TEXT,
  displayLabel,
  followSaved,
  pillStatus,
  restoreDefaults,
  settingsEqual,
  statusLine,
} from './companionDraft';
import type { SaveStatus } from './companionDraft';

type PreviewState = Extract<
  CompanionState,
  'IDLE' | 'FOCUSING' | 'PAUSED' | 'BREAK' | 'DISTRACTED' | 'COMPLETED'
>;

export const PREVIEW_STATES: ReadonlyArray<{
  state: PreviewState;
  label: string;
  icon: LucideIcon;
  title: string;
  text: string;
}> = [
  {
    state: 'IDLE',
    label: 'Idle',
    icon: MoonStar,
    title: 'Idle state active',
    text: 'Zuki waits calmly for your next focus block.',
  },
  {
    state: 'FOCUSING',
    label: 'Focusing',
    icon: ScanEye,
    title: 'Focusing state active',
    text: 'Steady emerald focus. Zuki keeps a quiet gaze while the timer counts.',
  },
  {
    state: 'PAUSED',
    label: 'Paused',
    icon: Pause,
    title: 'Paused intentionally',
    text: 'Gentle breathing. No penalty sirens, no streak resets.',
  },
  {
    state: 'BREAK',
    label: 'Break',
    icon: Coffee,
    title: 'Restoration break',
    text: 'Zuki rests with a warm amber leaf. Stretch, sip, blink.',
  },
  {
    state: 'DISTRACTED',
    label: 'Distracted',
    icon: Lightbulb,
    title: 'Compassionate return prompt',
    text: 'A calm amber glance. No red sirens or negative reinforcement.',
  },
  {
    state: 'COMPLETED',
    label: 'Completed',
    icon: CheckCircle2,
    title: 'Iteration complete',
    text: 'A subtle nod and a few sparkles. Quietly done.',
  },
];

export const CADENCE_OPTIONS: ReadonlyArray<{ value: NudgeCadence; label: string }> = [
  { value: 'off', label: 'Off (Mute)' },
  { value: 'low', label: 'Low (45m+ lapses)' },
  { value: 'normal', label: 'Normal (Gentle)' },
];

export const SNOOZE_HINTS: Readonly<Record<SnoozeOption, string>> = {
  '15m': 'Quick recalibrate',
  '1h': 'Deep meeting block',
  tomorrow: 'Until the 04:00 rollover',
};

const SCALES = [
  { value: 2, word: 'Compact' },
  { value: 3, word: 'Default' },
  { value: 4, word: 'High DPI' },
] as const;

const REFLECTION_TIME = reflectionTime();

type SwitchField = {
  [K in keyof CompanionSettings]: CompanionSettings[K] extends boolean ? K : never;
}[keyof CompanionSettings];

const RECOVERY_PREVIEW = new Set<PreviewState>(['PAUSED', 'BREAK', 'DISTRACTED']);

function ToggleSwitch({
  label,
  checked,
  onToggle,
}: {
  label: string;
  checked: boolean;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={onToggle}
      className={cx(
        'relative inline-flex h-5 w-9 shrink-0 items-center rounded-full border transition-colors',
        checked ? 'border-focus bg-focus' : 'border-hairline bg-surface-high',
      )}
    >
      <span
        className={cx(
          'size-3.5 rounded-full bg-fg transition-transform',
          checked ? 'translate-x-4' : 'translate-x-0.5',
        )}
      />
    </button>
  );
}

function SettingRow({
  title,
  help,
  control,
}: {
  title: ReactNode;
  help: ReactNode;
  control: ReactNode;
}) {
  return (
    <div className="flex items-start justify-between gap-4 py-2">
      <div className="min-w-0">
        <div className="text-[13px] font-medium text-fg">{title}</div>
        <div className="mt-0.5 text-xs text-fg-muted">{help}</div>
      </div>
      {control}
    </div>
  );
}

function KeyChip({ children }: { children: ReactNode }) {
  return (
    <span className="rounded border border-hairline bg-surface-mid px-1.5 py-px font-mono text-[11px] text-fg">
      {children}
    </span>
  );
}

function SettingsSection({
  title,
  subtitle,
  icon: Icon,
  children,
}: {
  title: string;
  subtitle?: string;
  icon: LucideIcon;
  children: ReactNode;
}) {
  const id = `section-${title.replace(/\W+/g, '-').toLowerCase()}`;
  return (
    <section aria-labelledby={id} className="rounded-xl border border-hairline bg-surface-low p-5">
      <div className="mb-4 flex items-start gap-3">
        <Icon size={18} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
        <div>
          <h2 id={id} className="font-display text-base font-semibold text-fg">
            {title}
          </h2>
          {subtitle && <p className="text-xs text-fg-muted">{subtitle}</p>}
        </div>
      </div>
      {children}
    </section>
  );
}

function Radio({
  checked,
  onPress,
  className,
  children,
}: {
  checked: boolean;
  onPress: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={checked}
      onClick={onPress}
      className={cx(
        'rounded-lg border px-3 py-2 text-left text-[13px] transition-colors',
        checked
          ? 'border-focus/60 bg-focus/10 text-fg'
          : 'border-hairline bg-surface-low text-fg-muted hover:border-hairline-strong hover:text-fg',
        className,
      )}
    >
      {children}
    </button>
  );
}

function TimeField({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="flex flex-col gap-1.5 text-xs text-fg-muted">
      {label}
      <input
        type="time"
        value={value}
        // An emptied field keeps the time it had.
        onChange={(e) => e.target.value && onChange(e.target.value)}
        className={INPUT_STYLE}
      />
    </label>
  );
}

function NotificationRow({
  icon: Icon,
  title,
  text,
  control,
}: {
  icon: LucideIcon;
  title: string;
  text: string;
  control: ReactNode;
}) {
  return (
    <div className="flex items-center gap-3 py-2">
      <Icon size={16} className="shrink-0 text-fg-muted" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="text-[13px] text-fg">{title}</div>
        <div className="text-xs text-fg-muted">{text}</div>
      </div>
      {control}
    </div>
  );
}

function SpritePreview({ draft, state }: { draft: CompanionSettings; state: PreviewState }) {
  const line = speechLineFor({
    state,
    hasMission: true,
    focusedMinutes: 25,
    plannedReached: false,
    awayPending: false,
    reflectionDue: false,
  });
  return (
    <div className="relative flex h-64 flex-col items-center overflow-hidden rounded-lg border border-hairline bg-canvas px-4 pt-3 pb-8">
      <div className="flex w-full items-center gap-1.5 font-mono text-[11px] text-fg-subtle">
        <MonitorIcon size={12} className="shrink-0" aria-hidden />
        <span className="truncate">Preview · unsaved choices show here first</span>
      </div>
      <div className="relative mt-3 mb-auto max-w-[85%] rounded-lg border border-hairline bg-surface-high px-3 py-2 text-center text-xs text-fg">
        {line}
        <span
          aria-hidden
          className="absolute -bottom-1.5 left-1/2 size-3 -translate-x-1/2 rotate-45 border-r border-b border-hairline bg-surface-high"
        />
      </div>
      <div className="relative flex flex-col items-center">
        <div
          aria-hidden
          className={cx(
            'absolute inset-x-0 bottom-2 mx-auto size-24 rounded-full blur-2xl',
            RECOVERY_PREVIEW.has(state) ? 'bg-recovery/25' : 'bg-focus/25',
          )}
        />
        <CompanionSprite
          state={state}
          scale={draft.scale}
          companionId={draft.companionId}
          opacity={draft.opacity / 100}
        />
        <div className="mt-1 h-px w-32 bg-hairline" aria-hidden />
      </div>
      <div className="absolute inset-x-3 bottom-2 flex justify-between font-mono text-[10px] text-fg-subtle">
        <span className="flex items-center gap-1.5">
          <span className="size-1.5 rounded-full bg-focus" aria-hidden />
          Zoom: {draft.scale}× ({32 * draft.scale}px)
        </span>
        <span>Opacity {draft.opacity}%</span>
      </div>
    </div>
  );
}

export function CompanionPage() {
  const saved = useAppStore((s) => s.companionSettings);
  const saveCompanionSettings = useAppStore((s) => s.saveCompanionSettings);
  const zukiVisible = useAppStore((s) => s.zukiVisible);
  const zukiMonitor = useAppStore((s) => s.zukiMonitor);
  const snoozedUntil = useAppStore((s) => s.snoozedUntil);
  const shortcutError = useAppStore((s) => s.shortcutError);

  const [draft, setDraft] = useState(saved);
  const [baseline, setBaseline] = useState(saved);
  const [previewState, setPreviewState] = useState<PreviewState>('IDLE');
  const [saveStatus, setSaveStatus] = useState<SaveStatus>({ kind: 'idle' });
  const [monitors, setMonitors] = useState<Monitor[]>([]);
  const now = useNow(snoozedUntil !== null, 30_000);

  // The saved settings changed (a save here, the tray, a less-often answer): an untouched draft
  // follows them, one with unsaved changes keeps its own.
  if (saved !== baseline) {
    setDraft(followSaved(draft, baseline, saved));
    setBaseline(saved);
  }

  useEffect(() => {
    let gone = false;
    availableMonitors()
      .then((list) => {
        if (!gone) setMonitors(list);
      })
      .catch((error: unknown) => console.error('[companion] monitors', error));
    return () => {
      gone = true;
    };
  }, []);

  const unsaved = !settingsEqual(draft, saved);
  const edit = <K extends keyof CompanionSettings>(key: K, value: CompanionSettings[K]) => {
    setDraft((d) => ({ ...d, [key]: value }));
    setSaveStatus({ kind: 'idle' });
  };
  const flip = (key: SwitchField) => edit(key, !draft[key]);

  const save = async () => {
    setSaveStatus({ kind: 'saving' });
    try {
      await saveCompanionSettings(draft);
      setSaveStatus({ kind: 'saved' });
    } catch (error) {
      console.error('[companion] save', error);
      setSaveStatus({ kind: 'error', message: SAVE_FAILED_TEXT });
    }
  };

  const dock = (monitor: string | null) => {
    dockZuki(monitor).catch(logFailure('companion', 'dock'));
  };
  const showZuki = () => {
    setZukiVisible(true).catch(logFailure('companion', 'visibility'));
  };

  const status = statusLine(saveStatus, unsaved);
  const activeIndex = monitors.findIndex((m) => m.name !== null && m.name === zukiMonitor);
  const active = activeIndex >= 0 ? monitors[activeIndex] : undefined;
  const preview = PREVIEW_STATES.find((p) => p.state === previewState) ?? PREVIEW_STATES[0]!;

  return (
    <div className="flex flex-col gap-6 px-8 pt-7 pb-28">
      <header className="flex flex-wrap items-start justify-between gap-4">
        <div className="max-w-xl">
          <div className="font-mono text-[11px] text-fg-subtle">
            Companion configuration <span aria-hidden>/</span> Desktop widget
          </div>
          <h1 className="mt-1 font-display text-2xl font-semibold text-fg">
            Companion &amp; Desktop Overlay
          </h1>
          <p className="mt-2 text-sm text-fg-muted">
            Configure your desk sprite, how the overlay behaves, and calm recovery nudges. Designed
            to ground your focus without getting in the way.
          </p>
        </div>
        <div className="flex items-center gap-4 rounded-xl border border-hairline bg-surface-low px-4 py-2.5">
          <div className="flex items-center gap-2.5">
            <PulseDot
              pulsing={zukiVisible}
              className={cx('size-2 rounded-full', zukiVisible ? 'bg-focus' : 'bg-fg-subtle')}
            />
            <div className="leading-tight">
              <div className="text-[13px] text-fg">
                {pillStatus(zukiVisible, snoozedUntil, now)}
              </div>
              <div className="font-mono text-[11px] text-fg-muted">
                {!zukiVisible ? (
                  <button type="button" onClick={showZuki} className="underline hover:text-fg">
                    Show Zuki
                  </button>
                ) : active ? (
                  `${displayLabel(active.name, activeIndex)} · ${active.size.width}×${active.size.height}`
                ) : (
                  'On your desktop'
                )}
              </div>
            </div>
          </div>
          <span className="h-8 w-px bg-hairline" aria-hidden />
          <span className="text-xs text-fg-muted">Always on top</span>
          <ToggleSwitch
            label="Always on top"
            checked={draft.alwaysOnTop}
            onToggle={() => flip('alwaysOnTop')}
          />
        </div>
      </header>

      <div className="grid grid-cols-1 gap-6 lg:grid-cols-12">
        <div className="flex flex-col gap-6 lg:col-span-5">
          <SettingsSection title="Live Sprite Preview" icon={Eye}>
            <SpritePreview draft={draft} state={previewState} />
            <div className="mt-4 mb-2 font-mono text-[11px] uppercase text-fg-muted">
              Test sprite expressions
            </div>
            <div role="radiogroup" aria-label="Preview state" className="grid grid-cols-3 gap-2">
              {PREVIEW_STATES.map(({ state, label, icon: Icon }) => (
                <button
                  key={state}
                  type="button"
                  role="radio"
                  aria-checked={previewState === state}
                  onClick={() => setPreviewState(state)}
                  className={cx(
                    'flex items-center justify-center gap-1.5 rounded-lg border px-2 py-1.5 text-xs transition-colors',
                    previewState === state
                      ? 'border-focus bg-focus font-medium text-focus-ink'
                      : 'border-hairline bg-surface-mid text-fg-muted hover:text-fg',
                  )}
                >
                  <Icon size={13} aria-hidden />
                  {label}
                </button>
              ))}
            </div>
            <div className="mt-3 flex gap-2.5 rounded-lg border border-hairline bg-surface-mid p-3">
              <Info size={15} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
              <div>
                <div className="font-mono text-[11px] uppercase text-fg">{preview.title}</div>
                <div className="text-xs text-fg-muted">{preview.text}</div>
              </div>
            </div>
          </SettingsSection>

          <SettingsSection
            title="Companion Selection"
            subtitle="Choose your calm desktop presence."
            icon={PawPrint}
          >
            <div role="radiogroup" aria-label="Companion" className="flex flex-col gap-2">
              {companionPacks.map((pack) => {
                const checked = draft.companionId === pack.manifest.id;
                const image = packPreviewImage(pack);
                const zuki = pack.manifest.id === 'zuki';
                return (
                  <Radio
                    key={pack.manifest.id}
                    checked={checked}
                    onPress={() => edit('companionId', pack.manifest.id)}
                    className="flex w-full items-center gap-3"
                  >
                    <span className="relative flex size-12 shrink-0 items-center justify-center rounded-lg bg-canvas">
                      {image && (
                        <img src={image} alt="" width={32} height={32} className="pixelated" />
                      )}
                      {checked && (
                        <span className="absolute right-1 bottom-1 size-1.5 rounded-full bg-focus" />
                      )}
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="flex items-center gap-2 text-[13px] font-medium text-fg">
                        {zuki ? 'Zuki the Frog' : pack.manifest.name}
                        {checked && (
                          <span className="rounded-full bg-focus/10 px-2 font-mono text-[10px] text-focus-soft">
                            Active
                          </span>
                        )}
                      </span>
                      <span className="block text-xs text-fg-muted">
                        {zuki ? 'Calm presence • Grounded & patient' : `v${pack.manifest.version}`}
                      </span>
                    </span>
                    {checked && (
                      <span className="flex size-5 items-center justify-center rounded-full bg-focus text-focus-ink">
                        <CheckCircle2 size={13} aria-hidden />
                      </span>
                    )}
                  </Radio>
                );
              })}
            </div>
          </SettingsSection>
        </div>

        <div className="flex flex-col gap-6 lg:col-span-7">
          <SettingsSection title="Appearance & Scaling" icon={SlidersHorizontal}>
            <div className="mb-2 text-[13px] text-fg">
              Render scale{' '}
              <span className="font-mono text-fg-muted">
                {draft.scale}× ({32 * draft.scale}px)
              </span>
            </div>
            <div role="radiogroup" aria-label="Render scale" className="grid grid-cols-3 gap-2">
              {SCALES.map(({ value, word }) => (
                <Radio
                  key={value}
                  checked={draft.scale === value}
                  onPress={() => edit('scale', value)}
                >
                  <span className="block text-fg">
                    {value}× {word}
                  </span>
                  <span className="block font-mono text-[11px] text-fg-muted">
                    {32 * value}×{32 * value} px
                  </span>
                </Radio>
              ))}
            </div>
            <label className="mt-5 block">
              <span className="flex justify-between text-[13px] text-fg">
                Overlay opacity
                <span className="font-mono text-fg-muted">{draft.opacity}%</span>
              </span>
              <input
                type="range"
                min={40}
                max={100}
                step={1}
                value={draft.opacity}
                onChange={(e) => edit('opacity', Number(e.target.value))}
                className="mt-2 w-full accent-[var(--color-focus)]"
              />
              <span className="flex justify-between font-mono text-[10px] text-fg-subtle">
                <span>40% (Ghost)</span>
                <span>70% (Dimmed)</span>
                <span>100% (Solid)</span>
              </span>
            </label>
            <div className="mt-4 divide-y divide-hairline">
              <SettingRow
                title="Click-through mode"
                help={
                  <>
                    When enabled, mouse clicks pass through Zuki to the apps beneath. Turn it back
                    off from the tray icon
                    {draft.shortcutEnabled && (
                      <>
                        {' '}
                        or <KeyChip>Ctrl + Alt + K</KeyChip>
                      </>
                    )}
                    .
                  </>
                }
                control={
                  <ToggleSwitch
                    label="Click-through mode"
                    checked={draft.clickThrough}
                    onToggle={() => flip('clickThrough')}
                  />
                }
              />
              <SettingRow
                title="Keyboard shortcut"
                help={
                  <>
                    <KeyChip>Ctrl + Alt + K</KeyChip> brings Zuki back within reach and opens its
                    card, from any app. Off unless you turn it on.
                    {shortcutError && (
                      <span className="mt-1 block text-recovery">{shortcutError}</span>
                    )}
                  </>
                }
                control={
                  <ToggleSwitch
                    label="Ctrl+Alt+K shortcut"
                    checked={draft.shortcutEnabled}
                    onToggle={() => flip('shortcutEnabled')}
                  />
                }
              />
              <SettingRow
                title={
                  <>
                    Show current focus card{' '}
                    <span className="ml-1 rounded-full bg-focus/10 px-2 font-mono text-[10px] text-focus-soft">
                      Recommended
                    </span>
                  </>
                }
                help="Shows a small 260 px task card beside Zuki when you hover over it or start a new focus block."
                control={
                  <ToggleSwitch
                    label="Show current focus card"
                    checked={draft.showFocusCard}
                    onToggle={() => flip('showFocusCard')}
                  />
                }
              />
            </div>
          </SettingsSection>

          <SettingsSection title="Desktop Behaviour & Targeting" icon={MonitorIcon}>
            <SettingRow
              title="Auto-hide in fullscreen"
              help="Tucks Zuki away while a video, game or presentation fills the screen Zuki is on."
              control={
                <ToggleSwitch
                  label="Auto-hide in fullscreen"
                  checked={draft.autoHideFullscreen}
                  onToggle={() => flip('autoHideFullscreen')}
                />
              }
            />
            <div className="mt-3 mb-2 font-mono text-[11px] uppercase text-fg-muted">
              Target monitor anchor
            </div>
            <div
              role="radiogroup"
              aria-label="Display for Zuki"
              className="grid grid-cols-1 gap-2 sm:grid-cols-3"
            >
              {monitors.map((m, i) => {
                const checked = m.name !== null && m.name === zukiMonitor;
                return (
                  <Radio key={`${m.name}-${i}`} checked={checked} onPress={() => dock(m.name)}>
                    <span className="flex items-center gap-2 text-fg">
                      <span
                        aria-hidden
                        className={cx(
                          'size-2.5 rounded-full border',
                          checked ? 'border-focus bg-focus' : 'border-hairline-strong',
                        )}
                      />
                      {displayLabel(m.name, i)}
                      {checked && ' (Active)'}
                    </span>
                    <span className="block font-mono text-[11px] text-fg-muted">
                      {m.size.width}×{m.size.height}
                    </span>
                  </Radio>
                );
              })}
            </div>
            <div className="mt-4 grid grid-cols-1 gap-4 sm:grid-cols-2">
              <label className="flex flex-col gap-1.5">
                <span className="font-mono text-[11px] uppercase text-fg-muted">
                  Default quick-snooze
                </span>
                <select
                  value={draft.defaultSnooze}
                  onChange={(e) => edit('defaultSnooze', e.target.value as SnoozeOption)}
                  className={INPUT_STYLE}
                >
                  {(['15m', '1h', 'tomorrow'] as const).map((option) => (
                    <option key={option} value={option}>
                      {SNOOZE_OPTION_LABELS[option]} ({SNOOZE_HINTS[option]})
                    </option>
                  ))}
                </select>
              </label>
              <div className="flex flex-col gap-1.5">
                <span className="font-mono text-[11px] uppercase text-fg-muted">
                  Overlay coordinates
                </span>
                <button
                  type="button"
                  onClick={() => dock(zukiMonitor)}
                  className="flex h-9 items-center justify-center gap-2 rounded-lg border border-hairline bg-surface-mid text-sm text-fg hover:bg-surface-high"
                >
                  <MapPin size={14} aria-hidden />
                  Reset to bottom-right
                </button>
              </div>
            </div>
          </SettingsSection>

          <SettingsSection
            title="Compassionate Nudges"
            subtitle="Gentle speech bubbles from Zuki when a block ends or focus drifts. Never judgemental; no shame metrics."
            icon={MessageCircle}
          >
            <div className="mb-2 text-[13px] text-fg">Nudge cadence &amp; sensitivity</div>
            <div role="radiogroup" aria-label="Nudge cadence" className="grid grid-cols-3 gap-2">
              {CADENCE_OPTIONS.map(({ value, label }) => (
                <Radio
                  key={value}
                  checked={draft.nudgeCadence === value}
                  onPress={() => edit('nudgeCadence', value)}
                >
                  {label}
                </Radio>
              ))}
            </div>
            <div className="mt-4 rounded-lg border border-plan/30 bg-plan/10 p-3">
              <div className="mb-3 flex items-center justify-between text-[13px]">
                <span className="flex items-center gap-2 text-fg">
                  <MoonStar size={14} className="text-plan-soft" aria-hidden />
                  Quiet sleeping hours
                </span>
                <span className="font-mono text-[11px] text-fg-muted">No popups or sounds</span>
              </div>
              <div className="grid grid-cols-2 gap-3">
                <TimeField
                  label="Start time"
                  value={draft.quietStart}
                  onChange={(v) => edit('quietStart', v)}
                />
                <TimeField
                  label="End time (morning)"
                  value={draft.quietEnd}
                  onChange={(v) => edit('quietEnd', v)}
                />
              </div>
              <p className="mt-2 text-xs text-fg-muted">
                During quiet hours Zuki curls up and sleeps, and focus nudges wait. The evening
                Day-wrap invitation still arrives.
              </p>
            </div>
            <div className="mt-4 font-mono text-[11px] uppercase text-fg-muted">
              Desktop notifications
            </div>
            <NotificationRow
              icon={BedDouble}
              title="Reflection-time reminder"
              text={`Prompts a calm Day Wrap at ${pad2(REFLECTION_TIME.h)}:${pad2(REFLECTION_TIME.m)}`}
              control={
                <ToggleSwitch
                  label="Reflection-time reminder"
                  checked={draft.reflectionToast}
                  onToggle={() => flip('reflectionToast')}
                />
              }
            />
            <NotificationRow
              icon={Timer}
              title="Break-over gentle pulse"
              text="A warm amber glow on Zuki when a 5-minute break is over"
              control={
                <ToggleSwitch
                  label="Break-over notification"
                  checked={draft.breakOverToast}
                  onToggle={() => flip('breakOverToast')}
                />
              }
            />
            <div className="mt-3 flex items-center justify-between gap-3 rounded-lg bg-surface-mid px-3 py-2 text-xs">
              <span className="flex items-center gap-2 text-fg italic">
                <Bell size={13} className="text-focus-soft" aria-hidden />
                “Ready to return to your mission?”
              </span>
              <span className="font-mono text-[10px] text-fg-subtle">
                Auto-dismisses in 8s • 0% guilt
              </span>
            </div>
          </SettingsSection>
        </div>
      </div>

      <div className="sticky bottom-4 z-10 flex flex-wrap items-center justify-between gap-3 rounded-xl border border-hairline bg-surface-mid/95 px-4 py-3 shadow-pop">
        <div
          role="status"
          className={cx(
            'flex items-center gap-2 text-[13px]',
            status.tone === 'error'
              ? 'text-recovery'
              : status.tone === 'unsaved'
                ? 'text-fg'
                : 'text-fg-muted',
          )}
        >
          {status.tone === 'saved' && (
            <CheckCircle2 size={14} className="text-focus-soft" aria-hidden />
          )}
          {status.text}
        </div>
        <div className="flex gap-2">
          <button
            type="button"
            onClick={() => {
              setDraft(restoreDefaults(draft));
              setSaveStatus({ kind: 'idle' });
            }}
            className="h-9 rounded-lg border border-hairline bg-surface-low px-3.5 text-sm text-fg hover:bg-surface-high"
          >
            Restore Defaults
          </button>
          <button
            type="button"
            disabled={!unsaved || saveStatus.kind === 'saving'}
            onClick={() => void save()}
            className="flex h-9 items-center gap-2 rounded-lg bg-focus px-3.5 text-sm font-semibold text-focus-ink enabled:hover:bg-focus-soft disabled:cursor-not-allowed disabled:bg-surface-high disabled:text-fg-subtle"
          >
            <Save size={15} aria-hidden />
            Save &amp; Apply Changes
          </button>
        </div>
      </div>
    </div>
  );
}
