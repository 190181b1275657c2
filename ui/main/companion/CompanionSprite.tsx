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
      <ellipse cx="16" cy="27.5" rx="9" ry="1.8" fill="var(--color-canvas)" opacity="0.6" />
      <path d="M9 9 L8 3.5 L13 7 Z" fill="var(--color-focus)" />
      <path d="M23 9 L24 3.5 L19 7 Z" fill="var(--color-focus)" />
      <circle cx="16" cy="16.5" r="10" fill="var(--color-focus)" />
      <circle cx="16" cy="18.5" r="7" fill="var(--color-focus-soft)" opacity="0.35" />
      <circle cx="12.2" cy="15.5" r="1.6" fill="var(--color-focus-ink)" />
      <circle cx="19.8" cy="15.5" r="1.6" fill="var(--color-focus-ink)" />
      <path
        d="M13.8 19.5 Q16 21.2 18.2 19.5"
        stroke="var(--color-focus-ink)"
        strokeWidth="1.3"
        strokeLinecap="round"
        fill="none"
      />
    </svg>
  );
}
