import { Check, ChevronDown } from 'lucide-react';
import type { ComponentProps, ReactNode } from 'react';
import { cx } from './cx';

/** The style of every single-line text input and text area. */
export const INPUT_STYLE =
  'w-full rounded-lg border border-hairline bg-surface-low px-3 py-2 text-sm text-fg outline-none placeholder:text-fg-subtle transition-[border-color,box-shadow] duration-150 focus:border-focus focus:shadow-glow';

/**
 * A select drawn like the text fields, with its own arrow: WebKitGTK draws the native menu button
 * in the desktop theme's colours, which ignore the page's.
 */
export function Select({ className, ...props }: ComponentProps<'select'>) {
  return (
    <span className="relative inline-flex">
      <select {...props} className={cx(INPUT_STYLE, 'appearance-none pr-9', className)} />
      <ChevronDown
        size={16}
        className="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-fg-muted"
        aria-hidden
      />
    </span>
  );
}

/** A checkbox drawn as a plain button; a click calls `onChange` with the new value. */
export function Checkbox({
  checked,
  onChange,
  label,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
}) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={checked}
      aria-label={label}
      onClick={() => onChange(!checked)}
      className={cx(
        'inline-flex size-[18px] shrink-0 items-center justify-center rounded-sm border transition-colors duration-150',
        checked
          ? 'border-focus bg-focus text-fg'
          : 'border-hairline bg-surface-low hover:border-hairline-strong',
      )}
    >
      {checked ? <Check size={13} strokeWidth={3} aria-hidden /> : null}
    </button>
  );
}

/** A labelled control with its error below. */
export function Field({
  label,
  error,
  children,
}: {
  label: ReactNode;
  error?: string | null;
  children: ReactNode;
}) {
  return (
    <label className="flex flex-col gap-1.5">
      <span className="text-xs font-medium text-fg-muted">{label}</span>
      {children}
      {error ? <span className="text-xs text-recovery">{error}</span> : null}
    </label>
  );
}
