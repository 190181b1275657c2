/*
 * The Companion page's "Desktop Behaviour & Targeting": auto-hide in full screen, the display Zuki
 * is on, the default quick-snooze and the way back to the bottom-right corner. Choosing a display
 * and the reset act at once; they are not part of the draft.
 */
import { MapPin, Monitor as MonitorIcon } from 'lucide-react';
import type { SnoozeOption } from '../../shared/companion/settings';
import { SNOOZE_OPTION_LABELS } from '../../shared/companion/snooze';
import type { Monitor } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { ChoiceGroup, cx, Select } from '../kit';
import { dockZuki } from './bridge';
import { displayLabel } from './companionDraft';
import { choiceFace, SettingRow, SettingsSection, ToggleSwitch } from './settingsControls';
import type { DraftEditor } from './settingsControls';

export const SNOOZE_HINTS: Readonly<Record<SnoozeOption, string>> = {
  '15m': 'Quick recalibrate',
  '1h': 'Deep meeting block',
  tomorrow: 'Until the 04:00 rollover',
};

const displayFace = choiceFace();

export function DesktopSection({
  editor: { draft, edit, flip },
  monitors,
  activeIndex,
  zukiMonitor,
}: {
  editor: DraftEditor;
  monitors: readonly Monitor[];
  /** The index of the display Zuki is on, or -1. */
  activeIndex: number;
  zukiMonitor: string | null;
}) {
  const dock = (monitor: string | null) => {
    dockZuki(monitor).catch(logFailure('companion', 'dock'));
  };
  // Displays are chosen by their place in the list: the host may not name one.
  const displays = monitors.map((m, i) => {
    const checked = i === activeIndex;
    return {
      value: i,
      label: (
        <>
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
        </>
      ),
    };
  });

  return (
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
      <ChoiceGroup
        label="Display for Zuki"
        options={displays}
        value={activeIndex >= 0 ? activeIndex : null}
        onChange={(i) => dock(monitors[i]?.name ?? null)}
        className="grid grid-cols-1 gap-2 sm:grid-cols-3"
        face={displayFace}
      />
      <div className="mt-4 grid grid-cols-1 gap-4 sm:grid-cols-2">
        <label className="flex flex-col gap-1.5">
          <span className="font-mono text-[11px] uppercase text-fg-muted">
            Default quick-snooze
          </span>
          <Select
            value={draft.defaultSnooze}
            onChange={(e) => edit('defaultSnooze', e.target.value as SnoozeOption)}
          >
            {(['15m', '1h', 'tomorrow'] as const).map((option) => (
              <option key={option} value={option}>
                {SNOOZE_OPTION_LABELS[option]} ({SNOOZE_HINTS[option]})
              </option>
            ))}
          </Select>
        </label>
        <div className="flex flex-col gap-1.5">
          <span className="font-mono text-[11px] uppercase text-fg-muted">Overlay coordinates</span>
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
  );
}
