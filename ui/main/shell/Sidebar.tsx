import { Sprout } from 'lucide-react';
import type { CompanionState } from '../../shared/companion/state';
import { SidebarCompanionCard } from '../companion/SidebarCompanionCard';
import { ZukiDesktopToggle } from '../companion/ZukiDesktopToggle';
import { cx } from '../kit';
import type { Page } from '../store/shellSlice';
import { NAV_ITEMS } from './navItems';

/** The left column: brand, page navigation and Zuki. Icons only below 1024 px of width. */
export function Sidebar({
  page,
  onNavigate,
  companionState,
  companionLine,
}: {
  page: Page;
  onNavigate: (page: Page) => void;
  companionState: CompanionState;
  companionLine: string;
}) {
  return (
    <aside className="flex w-16 shrink-0 flex-col justify-between overflow-y-auto border-r border-hairline bg-surface-low px-2 py-4 lg:w-60 lg:px-4">
      <div>
        <div className="flex items-center justify-center gap-3 lg:justify-start">
          <span className="flex size-8 shrink-0 items-center justify-center rounded-lg border border-hairline bg-surface-mid">
            <Sprout size={17} className="text-focus-soft" aria-hidden />
          </span>
          <span className="hidden flex-col lg:flex">
            <span className="font-display text-sm leading-5 font-semibold text-fg">TAVRIN</span>
            <span className="font-mono text-[10px] leading-3 text-fg-subtle">v0.1 desktop</span>
          </span>
        </div>
        <nav aria-label="Main" className="mt-6 flex flex-col gap-1">
          {NAV_ITEMS.map(({ page: target, label, icon: Icon }) => {
            const current = target === page;
            return (
              <button
                key={target}
                type="button"
                title={label}
                aria-label={label}
                aria-current={current ? 'page' : undefined}
                onClick={() => onNavigate(target)}
                className={cx(
                  'flex h-9 items-center justify-center gap-2.5 rounded-md border-l-2 px-2.5 text-[13px] transition-colors duration-150 lg:justify-start',
                  current
                    ? 'border-focus bg-surface-mid font-medium text-focus-soft'
                    : 'border-transparent text-fg-muted hover:bg-surface-mid hover:text-fg',
                )}
              >
                <Icon size={17} aria-hidden className="shrink-0" />
                <span className="hidden lg:inline">{label}</span>
              </button>
            );
          })}
        </nav>
      </div>
      <div className="flex flex-col gap-2 border-t border-hairline pt-3">
        <SidebarCompanionCard companionState={companionState} companionLine={companionLine} />
        <ZukiDesktopToggle />
      </div>
    </aside>
  );
}
