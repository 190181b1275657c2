import { companionStateLabels, RECOVERY_STATES } from '../../shared/companion/state';
import type { CompanionState } from '../../shared/companion/state';
import { CompanionSprite } from '../../shared/companion/sprite';

function labelTone(state: CompanionState): string {
  if (RECOVERY_STATES.has(state)) return 'text-recovery';
  return state === 'IDLE' ? 'text-fg-subtle' : 'text-focus-soft';
}

/** Zuki in the sidebar: sprite, name, state and line; the sprite alone while the sidebar is narrow. */
export function SidebarCompanionCard({
  companionState,
  companionLine,
}: {
  companionState: CompanionState;
  companionLine: string;
}) {
  return (
    <div className="flex items-center justify-center gap-2.5 lg:justify-start">
      <div className="flex size-9 shrink-0 items-center justify-center rounded-lg border border-hairline bg-surface-mid">
        <CompanionSprite state={companionState} size={26} />
      </div>
      <div className="hidden min-w-0 flex-1 lg:block">
        <div className="flex items-baseline gap-2">
          <span className="text-[13px] font-medium text-fg">Zuki</span>
          <span className={`font-mono text-[11px] ${labelTone(companionState)}`}>
            {companionStateLabels[companionState]}
          </span>
        </div>
        {/* The whole line, wrapped: the sidebar is too narrow for most of Zuki's lines. */}
        <p className="text-xs break-words text-fg-muted">{companionLine}</p>
      </div>
    </div>
  );
}
