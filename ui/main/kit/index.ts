// The small kit of shared components of the main window.
export { Badge, Button, Card, Label } from './basics';
export type { BadgeTone, ButtonProps, ButtonSize, ButtonVariant } from './basics';
export { Checkbox, Field, INPUT_STYLE } from './forms';
export { Modal } from './Modal';
export { ProgressBar, ProgressRing } from './progress';
export type { ProgressTone } from './progress';
export { cx } from './cx';
