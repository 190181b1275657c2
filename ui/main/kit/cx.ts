// The class-name joiner lives with the shared UI code, which the companion window uses too.
export { cx } from '../../shared/cx';
