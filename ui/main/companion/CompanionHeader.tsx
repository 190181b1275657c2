/*
 * The Companion page's header: the title, and a pill that says where Zuki is (or offers to show
 * it) with the "Always on top" switch of the draft.
 */
import { useNow } from '../../shared/hooks/useNow';
import type { Monitor } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { PulseDot } from '../kit';
import { useAppStore } from '../store/appStore';
import { setZukiVisible } from './bridge';
import { displayLabel, pillStatus } from './companionDraft';
import { ToggleSwitch } from './settingsControls';
import type { DraftEditor } from './settingsControls';

export function CompanionHeader({
  editor: { draft, flip },
  monitors,
  activeIndex,
}: {
  editor: DraftEditor;
  monitors: readonly Monitor[];
  /** The index of the display Zuki is on, or -1. */
  activeIndex: number;
}) {
  const zukiVisible = useAppStore((s) => s.zukiVisible);
  const snoozedUntil = useAppStore((s) => s.snoozedUntil);
  const now = useNow(snoozedUntil !== null, 30_000);
  const active = activeIndex >= 0 ? monitors[activeIndex] : undefined;

  const showZuki = () => {
    setZukiVisible(true).catch(logFailure('companion', 'visibility'));
  };

  return (
    <header className="flex flex-wrap items-start justify-between gap-4">
      <div className="max-w-xl">
        <div className="font-mono text-[11px] text-fg-muted">
          Companion configuration <span aria-hidden>/</span> Desktop widget
        </div>
        <h1 className="mt-1 font-display text-2xl font-semibold text-fg">
          Companion &amp; Desktop Overlay
        </h1>
        <p className="mt-2 text-sm text-fg-muted">
          Configure your desk sprite, how the overlay behaves, and calm recovery nudges. Designed to
          ground your focus without getting in the way.
        </p>
      </div>
      <div className="flex items-center gap-4 rounded-xl border border-hairline bg-surface-low px-4 py-2.5">
        <div className="flex items-center gap-2.5">
          <PulseDot
            pulsing={zukiVisible}
            tone={zukiVisible ? 'focus' : 'fg-subtle'}
            className="size-2 rounded-full"
          />
          <div className="leading-tight">
            <div className="text-[13px] text-fg">{pillStatus(zukiVisible, snoozedUntil, now)}</div>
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
  );
}
