/*
 * The small controls the Companion page's sections are made of: the switch, a setting row, a
 * notification row, a time field, the key chip, the section card, and the look of the page's
 * choice buttons. `DraftEditor` is what a section gets to change the draft.
 */
import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import type { CompanionSettings } from '../../shared/companion/settings';
import { cx, INPUT_STYLE } from '../kit';

export type SwitchField = {
  [K in keyof CompanionSettings]: CompanionSettings[K] extends boolean ? K : never;
}[keyof CompanionSettings];

/** The draft and its two edits: set a field, or flip a switch's field. */
export interface DraftEditor {
  draft: CompanionSettings;
  edit: <K extends keyof CompanionSettings>(key: K, value: CompanionSettings[K]) => void;
  flip: (key: SwitchField) => void;
}

/** The page's choice buttons: tinted in the focus colour when chosen; `extra` lays out the inside. */
export const choiceFace = (extra?: string) => (checked: boolean) =>
  cx(
    'rounded-lg border px-3 py-2 text-left text-[13px] transition-colors',
    checked
      ? 'border-focus/60 bg-focus/10 text-fg'
      : 'border-hairline bg-surface-low text-fg-muted hover:border-hairline-strong hover:text-fg',
    extra,
  );

export function ToggleSwitch({
  label,
  checked,
  onToggle,
}: {
  label: string;
  checked: boolean;
  onToggle: () => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      onClick={onToggle}
      className={cx(
        'relative inline-flex h-5 w-9 shrink-0 items-center rounded-full border transition-colors',
        checked ? 'border-focus bg-focus' : 'border-hairline bg-surface-high',
      )}
    >
      <span
        className={cx(
          'size-3.5 rounded-full bg-fg transition-transform',
          checked ? 'translate-x-4' : 'translate-x-0.5',
        )}
      />
    </button>
  );
}

export function SettingRow({
  title,
  help,
  control,
}: {
  title: ReactNode;
  help: ReactNode;
  control: ReactNode;
}) {
  return (
    <div className="flex items-start justify-between gap-4 py-2">
      <div className="min-w-0">
        <div className="text-[13px] font-medium text-fg">{title}</div>
        <div className="mt-0.5 text-xs text-fg-muted">{help}</div>
      </div>
      {control}
    </div>
  );
}

export function KeyChip({ children }: { children: ReactNode }) {
  return (
    <span className="rounded border border-hairline bg-surface-mid px-1.5 py-px font-mono text-[11px] text-fg">
      {children}
    </span>
  );
}

export function SettingsSection({
  title,
  subtitle,
  icon: Icon,
  children,
}: {
  title: string;
  subtitle?: string;
  icon: LucideIcon;
  children: ReactNode;
}) {
  const id = `section-${title.replace(/\W+/g, '-').toLowerCase()}`;
  return (
    <section aria-labelledby={id} className="rounded-xl border border-hairline bg-surface-low p-5">
      <div className="mb-4 flex items-start gap-3">
        <Icon size={18} className="mt-0.5 shrink-0 text-focus-soft" aria-hidden />
        <div>
          <h2 id={id} className="font-display text-base font-semibold text-fg">
            {title}
          </h2>
          {subtitle && <p className="text-xs text-fg-muted">{subtitle}</p>}
        </div>
      </div>
      {children}
    </section>
  );
}

export function TimeField({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <label className="flex flex-col gap-1.5 text-xs text-fg-muted">
      {label}
      <input
        type="time"
        value={value}
        // An emptied field keeps the time it had.
        onChange={(e) => e.target.value && onChange(e.target.value)}
        className={INPUT_STYLE}
      />
    </label>
  );
}

export function NotificationRow({
  icon: Icon,
  title,
  text,
  control,
}: {
  icon: LucideIcon;
  title: string;
  text: string;
  control: ReactNode;
}) {
  return (
    <div className="flex items-center gap-3 py-2">
      <Icon size={16} className="shrink-0 text-fg-muted" aria-hidden />
      <div className="min-w-0 flex-1">
        <div className="text-[13px] text-fg">{title}</div>
        <div className="text-xs text-fg-muted">{text}</div>
      </div>
      {control}
    </div>
  );
}
