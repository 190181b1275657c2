// The small kit of shared components of the main window.
export { Badge, Button, Card, Label } from './basics';
export type { BadgeTone, ButtonProps, ButtonSize, ButtonVariant } from './basics';
export { ChoiceGroup } from './ChoiceGroup';
export type { ChoiceOption, ChoiceTone } from './ChoiceGroup';
export { Checkbox, Field, INPUT_STYLE, Select } from './forms';
export { LAYERS } from './layers';
export { Modal } from './Modal';
export {
  clickedByKeyboard,
  FOCUS_TARGET,
  focusFromKeyboard,
  focusWhenShown,
  KEYBOARD_FOCUS,
} from './focus';
export { STAYS_USABLE, useModalFocus } from './modalFocus';
export { paintProgress, ProgressBar, ProgressRing } from './progress';
// The pulsing dot lives with the shared UI code, which the companion window uses too.
export { PulseDot } from '../../shared/PulseDot';
export type { ProgressTone } from './progress';
export { cx } from './cx';
