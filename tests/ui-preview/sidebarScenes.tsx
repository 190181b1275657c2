/*
 * The sidebar's companion card in every companion state, each in a strip of the sidebar's own
 * bottom group: wide above 1024 px of window width, the sprite alone below. Layout styles are
 * inline: the style sheet's utilities are collected from ui/ only.
 */
import { SidebarCompanionCard } from '../../ui/main/companion/SidebarCompanionCard';
import { ZukiDesktopToggle } from '../../ui/main/companion/ZukiDesktopToggle';
import { speechLineFor } from '../../ui/shared/companion/derive';
import { companionStateLabels } from '../../ui/shared/companion/state';
import type { CompanionState } from '../../ui/shared/companion/state';

const STATES = Object.keys(companionStateLabels) as CompanionState[];

const lineFor = (state: CompanionState) =>
  speechLineFor({
    state,
    hasMission: true,
    plannedReached: false,
    focusedMinutes: 25,
    awayPending: false,
    reflectionDue: false,
  });

export function SidebarStates() {
  return (
    <div style={{ display: 'flex', flexWrap: 'wrap', gap: 16, padding: 24 }}>
      {STATES.map((state) => (
        <div key={state} style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
          <span style={{ font: '10px var(--font-mono)', color: 'var(--color-fg-subtle)' }}>
            {state}
          </span>
          <aside className="flex w-16 shrink-0 flex-col justify-between overflow-y-auto border-r border-hairline bg-surface-low px-2 py-4 lg:w-60 lg:px-4">
            <div className="flex flex-col gap-2 border-t border-hairline pt-3">
              <SidebarCompanionCard companionState={state} companionLine={lineFor(state)} />
              <ZukiDesktopToggle />
            </div>
          </aside>
        </div>
      ))}
    </div>
  );
}
