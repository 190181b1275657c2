import { Eye, EyeOff } from 'lucide-react';
import { useAppStore } from '../store/appStore';
import { setZukiVisible } from './bridge';

/** Shows or hides Zuki's window on the desktop; only the icon while the sidebar is narrow. */
export function ZukiDesktopToggle() {
  const visible = useAppStore((s) => s.zukiVisible);
  const label = visible ? 'Hide Zuki on desktop' : 'Show Zuki on desktop';
  const Icon = visible ? Eye : EyeOff;
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      onClick={() => {
        setZukiVisible(!visible).catch((failure: unknown) =>
          console.error('[companion] visibility', failure),
        );
      }}
      className="flex h-9 items-center justify-center gap-2.5 rounded-md px-2.5 text-[13px] text-fg-muted transition-colors duration-150 hover:bg-surface-mid hover:text-fg lg:justify-start"
    >
      <Icon size={17} aria-hidden className="shrink-0" />
      <span className="hidden flex-1 text-left lg:inline">Zuki on desktop</span>
      <span
        className={`hidden font-mono text-[11px] lg:inline ${visible ? 'text-focus-soft' : 'text-fg-subtle'}`}
      >
        {visible ? 'ON' : 'OFF'}
      </span>
    </button>
  );
}
