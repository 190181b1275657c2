/*
 * The Companion page's "Live Sprite Preview": the draft's sprite on a small stage with the line
 * Zuki would say, and buttons that try each state. The state tried is this section's own and
 * never part of the draft.
 */
import {
  CheckCircle2,
  Coffee,
  Eye,
  Info,
  Lightbulb,
  Monitor as MonitorIcon,
  MoonStar,
  Pause,
  ScanEye,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { speechLineFor } from '../../shared/companion/derive';
import type { CompanionSettings } from '../../shared/companion/settings';
import { CompanionSprite } from '../../shared/companion/sprite';
import type { CompanionState } from '../../shared/companion/state';
import { ChoiceGroup, cx } from '../kit';
import { SettingsSection } from './settingsControls';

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

const RECOVERY_PREVIEW = new Set<PreviewState>(['PAUSED', 'BREAK', 'DISTRACTED']);

const PREVIEW_CHOICES = PREVIEW_STATES.map(({ state, label, icon: Icon }) => ({
  value: state,
  label: (
    <>
      <Icon size={13} aria-hidden />
      {label}
    </>
  ),
}));

// The state being tried is filled with the focus colour.
const previewFace = (checked: boolean) =>
  cx(
    'flex items-center justify-center gap-1.5 rounded-lg border px-2 py-1.5 text-xs transition-colors',
    checked
      ? 'border-focus bg-focus font-medium text-focus-ink'
      : 'border-hairline bg-surface-mid text-fg-muted hover:text-fg',
  );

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
      <div className="flex w-full items-center gap-1.5 font-mono text-[11px] text-fg-muted">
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
      <div className="absolute inset-x-3 bottom-2 flex justify-between font-mono text-[10px] text-fg-muted">
        <span className="flex items-center gap-1.5">
          <span className="size-1.5 rounded-full bg-focus" aria-hidden />
          Zoom: {draft.scale}× ({32 * draft.scale}px)
        </span>
        <span>Opacity {draft.opacity}%</span>
      </div>
    </div>
  );
}

export function LivePreviewSection({ draft }: { draft: CompanionSettings }) {
  const [previewState, setPreviewState] = useState<PreviewState>('IDLE');
  const preview = PREVIEW_STATES.find((p) => p.state === previewState) ?? PREVIEW_STATES[0]!;
  return (
    <SettingsSection title="Live Sprite Preview" icon={Eye}>
      <SpritePreview draft={draft} state={previewState} />
      <div className="mt-4 mb-2 font-mono text-[11px] uppercase text-fg-muted">
        Test sprite expressions
      </div>
      <ChoiceGroup
        label="Preview state"
        options={PREVIEW_CHOICES}
        value={previewState}
        onChange={setPreviewState}
        className="grid grid-cols-3 gap-2"
        face={previewFace}
      />
      <div className="mt-3 flex gap-2.5 rounded-lg border border-hairline bg-surface-mid p-3">
        <Info size={15} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
        <div>
          <div className="font-mono text-[11px] uppercase text-fg">{preview.title}</div>
          <div className="text-xs text-fg-muted">{preview.text}</div>
        </div>
      </div>
    </SettingsSection>
  );
}
