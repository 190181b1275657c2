/* The main window's views take the companion's sprite from here; the companion window shares it. */
export { CompanionSprite, spriteLabel } from '../../shared/companion/sprite';
export type { CompanionSpriteProps } from '../../shared/companion/sprite';
