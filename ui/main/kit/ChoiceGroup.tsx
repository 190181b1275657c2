/*
 * The choice group: one value among a few options, as a radio group that a keyboard user moves
 * through with the arrow keys. Every radio group of the main window is one of these.
 */
import { Check } from 'lucide-react';
import { useRef } from 'react';
import type { KeyboardEvent, ReactNode } from 'react';
import { cx } from './cx';

export type ChoiceTone = 'focus' | 'recovery' | 'plan' | 'neutral';

const CHOSEN: Record<ChoiceTone, string> = {
  focus: 'border-focus/60 bg-focus/10 text-focus-soft',
  recovery: 'border-recovery/60 bg-recovery/10 text-recovery-soft',
  plan: 'border-plan/60 bg-plan/15 text-plan-soft',
  neutral: 'border-hairline-strong bg-surface-high text-fg',
};

export interface ChoiceOption<T> {
  value: T;
  label: ReactNode;
  /** Shown before the label while the option is not chosen; the chosen one shows a check mark. */
  icon?: ReactNode;
  /** The colours of the option while chosen; neutral unless given. */
  tone?: ChoiceTone;
}

interface CommonProps<T> {
  /** The group's accessible name. */
  label: string;
  options: ReadonlyArray<ChoiceOption<T>>;
  value: T | null;
  disabled?: boolean;
  /** The group's layout, spacing included; a wrapping row unless given. */
  className?: string;
  optionClassName?: string;
  /**
   * For a page whose design draws its choices itself: an option's classes, chosen or not, in
   * place of the kit's look and check mark; the label then draws all the option shows.
   */
  face?: (checked: boolean) => string;
}

type ChoiceGroupProps<T> = CommonProps<T> &
  (
    | { clearable?: false; onChange: (value: T) => void }
    /** Pressing the chosen option again clears the choice. */
    | { clearable: true; onChange: (value: T | null) => void }
  );

const STEPS: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/**
 * One choice among a few options, as a radio group: one tab stop (the chosen option, else the
 * first), and the arrow keys move to the next or previous option and choose it, wrapping around.
 */
export function ChoiceGroup<T extends string | number>(props: ChoiceGroupProps<T>) {
  const { label, options, value, disabled = false, className, optionClassName, face } = props;
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const chosen = options.findIndex((option) => option.value === value);
  const tabStop = chosen === -1 ? 0 : chosen;

  const press = (option: ChoiceOption<T>) => {
    if (option.value !== value) props.onChange(option.value);
    else if (props.clearable) props.onChange(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const step = STEPS[event.key];
    if (step === undefined || options.length === 0) return;
    event.preventDefault();
    const next = (index + step + options.length) % options.length;
    buttons.current[next]?.focus();
    const option = options[next];
    if (option && option.value !== value) props.onChange(option.value);
  };

  return (
    <div
      role="radiogroup"
      aria-label={label}
      aria-disabled={disabled || undefined}
      className={className ?? 'flex flex-wrap gap-2'}
    >
      {options.map((option, index) => {
        const checked = index === chosen;
        return (
          <button
            key={option.value}
            ref={(el) => {
              buttons.current[index] = el;
            }}
            type="button"
            role="radio"
            aria-checked={checked}
            tabIndex={index === tabStop ? 0 : -1}
            disabled={disabled}
            onClick={() => press(option)}
            onKeyDown={(event) => onKeyDown(event, index)}
            className={
              face
                ? face(checked)
                : cx(
                    'inline-flex min-h-9 items-center gap-2 rounded-lg border px-3 py-1.5 text-left text-[13px] transition-colors duration-150 disabled:cursor-not-allowed disabled:opacity-50',
                    checked
                      ? CHOSEN[option.tone ?? 'neutral']
                      : 'border-hairline bg-surface-low text-fg-muted enabled:hover:border-hairline-strong enabled:hover:text-fg',
                    optionClassName,
                  )
            }
          >
            {face ? null : checked ? (
              <Check size={14} strokeWidth={2.5} className="shrink-0" aria-hidden />
            ) : (
              option.icon
            )}
            {option.label}
          </button>
        );
      })}
    </div>
  );
}
