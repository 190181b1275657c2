/*
 * The Companion page's "Appearance & Scaling": the render scale, the overlay's opacity, and the
 * click-through, keyboard-shortcut and focus-card switches. A shortcut the desktop refused shows
 * its reason here whatever the draft holds.
 */
import { SlidersHorizontal } from 'lucide-react';
import { ChoiceGroup } from '../kit';
import { useAppStore } from '../store/appStore';
import { choiceFace, KeyChip, SettingRow, SettingsSection, ToggleSwitch } from './settingsControls';
import type { DraftEditor } from './settingsControls';

const SCALES = [
  { value: 2, word: 'Compact' },
  { value: 3, word: 'Default' },
  { value: 4, word: 'High DPI' },
] as const;

const SCALE_CHOICES = SCALES.map(({ value, word }) => ({
  value,
  label: (
    <>
      <span className="block text-fg">
        {value}× {word}
      </span>
      <span className="block font-mono text-[11px] text-fg-muted">
        {32 * value}×{32 * value} px
      </span>
    </>
  ),
}));

const scaleFace = choiceFace();

export function AppearanceSection({ editor: { draft, edit, flip } }: { editor: DraftEditor }) {
  const shortcutError = useAppStore((s) => s.shortcutError);
  return (
    <SettingsSection title="Appearance & Scaling" icon={SlidersHorizontal}>
      <div className="mb-2 text-[13px] text-fg">
        Render scale{' '}
        <span className="font-mono text-fg-muted">
          {draft.scale}× ({32 * draft.scale}px)
        </span>
      </div>
      <ChoiceGroup
        label="Render scale"
        options={SCALE_CHOICES}
        value={draft.scale}
        onChange={(scale) => edit('scale', scale)}
        className="grid grid-cols-3 gap-2"
        face={scaleFace}
      />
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
        <span className="flex justify-between font-mono text-[10px] text-fg-muted">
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
              When enabled, mouse clicks pass through Zuki to the apps beneath. Turn it back off
              from the tray icon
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
              <KeyChip>Ctrl + Alt + K</KeyChip> brings Zuki back within reach and opens its card,
              from any app. Off unless you turn it on.
              {shortcutError && <span className="mt-1 block text-recovery">{shortcutError}</span>}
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
  );
}
