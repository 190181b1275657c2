import type { ComponentPropsWithRef, HTMLAttributes, ReactNode } from 'react';
import { cx } from './cx';

export type ButtonVariant = 'primary' | 'recovery' | 'ghost' | 'subtle' | 'danger';
export type ButtonSize = 'sm' | 'md' | 'lg';

const BUTTON_SIZES: Record<ButtonSize, string> = {
  sm: 'h-7 gap-1.5 px-2.5 text-xs',
  md: 'h-9 gap-2 px-3.5 text-sm',
  lg: 'h-12 gap-2.5 px-5 text-base',
};

const BUTTON_VARIANTS: Record<ButtonVariant, string> = {
  primary:
    'bg-focus font-semibold text-focus-ink enabled:hover:bg-focus-soft enabled:active:scale-[0.99] disabled:bg-surface-high disabled:text-fg-subtle',
  recovery:
    'border border-recovery/70 bg-surface-mid text-recovery enabled:hover:bg-recovery/10 enabled:active:scale-[0.99] disabled:opacity-50',
  ghost: 'text-fg-muted enabled:hover:bg-surface-mid enabled:hover:text-fg disabled:opacity-40',
  subtle:
    'border border-hairline bg-surface-mid text-fg enabled:hover:border-hairline-strong enabled:hover:bg-surface-high disabled:opacity-40',
  danger: 'text-danger enabled:hover:bg-danger/10 disabled:opacity-40',
};

export interface ButtonProps extends Omit<ComponentPropsWithRef<'button'>, 'type'> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

/** A plain button: it never submits a form. */
export function Button({ variant = 'subtle', size = 'md', className, ...props }: ButtonProps) {
  return (
    <button
      {...props}
      type="button"
      className={cx(
        'inline-flex shrink-0 items-center justify-center whitespace-nowrap rounded-lg transition-[color,background-color,border-color,transform] duration-150 disabled:cursor-not-allowed',
        BUTTON_SIZES[size],
        BUTTON_VARIANTS[variant],
        className,
      )}
    />
  );
}

/** A section container. */
export function Card({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div {...props} className={cx('rounded-xl border border-hairline bg-surface-low', className)} />
  );
}

export type BadgeTone = 'focus' | 'recovery' | 'plan' | 'neutral';

const BADGE_TONES: Record<BadgeTone, string> = {
  focus: 'bg-focus/10 text-focus-soft',
  recovery: 'bg-recovery/10 text-recovery-soft',
  plan: 'bg-plan/15 text-plan-soft',
  neutral: 'bg-surface-high text-fg-muted',
};

/** A pill label. */
export function Badge({
  tone = 'neutral',
  className,
  children,
  ...props
}: HTMLAttributes<HTMLSpanElement> & { tone?: BadgeTone; children?: ReactNode }) {
  return (
    <span
      {...props}
      className={cx(
        'inline-flex items-center gap-1.5 rounded-full px-2.5 py-0.5 font-mono text-[11px] leading-4 font-medium',
        BADGE_TONES[tone],
        className,
      )}
    >
      {children}
    </span>
  );
}

/** A small caption. */
export function Label({ className, ...props }: HTMLAttributes<HTMLSpanElement>) {
  return (
    <span
      {...props}
      className={cx(
        'font-mono text-[11px] font-medium tracking-[0.05em] text-fg-muted uppercase',
        className,
      )}
    />
  );
}
