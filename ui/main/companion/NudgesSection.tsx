/*
 * The Companion page's "Compassionate Nudges": how often Zuki nudges, the quiet hours, the two
 * desktop notifications, and a sample of a nudge's line.
 */
import { BedDouble, Bell, MessageCircle, MoonStar, Timer } from 'lucide-react';
import type { NudgeCadence } from '../../shared/companion/settings';
import { pad2 } from '../../shared/dates';
import { reflectionTime } from '../dayWrap/rules';
import { ChoiceGroup } from '../kit';
import {
  choiceFace,
  NotificationRow,
  SettingsSection,
  TimeField,
  ToggleSwitch,
} from './settingsControls';
import type { DraftEditor } from './settingsControls';

export const CADENCE_OPTIONS: ReadonlyArray<{ value: NudgeCadence; label: string }> = [
  { value: 'off', label: 'Off (Mute)' },
  { value: 'low', label: 'Low (45m+ lapses)' },
  { value: 'normal', label: 'Normal (Gentle)' },
];

const REFLECTION_TIME = reflectionTime();

const cadenceFace = choiceFace();

export function NudgesSection({ editor: { draft, edit, flip } }: { editor: DraftEditor }) {
  return (
    <SettingsSection
      title="Compassionate Nudges"
      subtitle="Gentle speech bubbles from Zuki when a block ends or focus drifts. Never judgemental; no shame metrics."
      icon={MessageCircle}
    >
      <div className="mb-2 text-[13px] text-fg">Nudge cadence &amp; sensitivity</div>
      <ChoiceGroup
        label="Nudge cadence"
        options={CADENCE_OPTIONS}
        value={draft.nudgeCadence}
        onChange={(cadence) => edit('nudgeCadence', cadence)}
        className="grid grid-cols-3 gap-2"
        face={cadenceFace}
      />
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
          During quiet hours Zuki curls up and sleeps, and focus nudges wait. The evening Day-wrap
          invitation still arrives.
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
        <span className="font-mono text-[10px] text-fg-muted">Auto-dismisses in 8s • 0% guilt</span>
      </div>
    </SettingsSection>
  );
}
