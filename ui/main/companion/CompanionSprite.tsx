export interface CompanionSpriteProps {
  /** A companion or sprite state name such as "IDLE". */
  state: string;
  /** The square box in pixels. */
  size?: number;
  opacity?: number;
  className?: string;
}

/** "Zuki, idle": the pack's name and the state in lower case, its first underscore a space. */
export function spriteLabel(state: string, name = 'Zuki'): string {
  return `${name}, ${state.toLowerCase().replace('_', ' ')}`;
}

/** Zuki, drawn plainly until the character packs arrive. */
export function CompanionSprite({ state, size = 40, opacity, className }: CompanionSpriteProps) {
  return (
    <svg
      role="img"
      aria-label={spriteLabel(state)}
      width={size}
      height={size}
      viewBox="0 0 32 32"
      className={className}
      style={opacity === undefined ? undefined : { opacity }}
    >
      <ellipse cx="16" cy="28" rx="8.5" ry="1.6" fill="var(--color-canvas)" opacity="0.6" />
      <circle cx="9.5" cy="8.5" r="3.2" fill="var(--color-focus)" />
      <circle cx="22.5" cy="8.5" r="3.2" fill="var(--color-focus)" />
      <circle cx="9.5" cy="8.5" r="1.5" fill="var(--color-focus-soft)" opacity="0.6" />
      <circle cx="22.5" cy="8.5" r="1.5" fill="var(--color-focus-soft)" opacity="0.6" />
      <ellipse cx="16" cy="17" rx="10.5" ry="9.8" fill="var(--color-focus)" />
      <ellipse cx="16" cy="20" rx="6.5" ry="5" fill="var(--color-focus-soft)" opacity="0.35" />
      <circle cx="12.3" cy="15.8" r="1.5" fill="var(--color-focus-ink)" />
      <circle cx="19.7" cy="15.8" r="1.5" fill="var(--color-focus-ink)" />
      <path
        d="M14 19.4 Q16 21 18 19.4"
        stroke="var(--color-focus-ink)"
        strokeWidth="1.2"
        strokeLinecap="round"
        fill="none"
      />
    </svg>
  );
}
