/*
 * The companion's events and the commands that reach the main window, as the companion code
 * names them. They are part of the host contract (ui/shared/host/contract.ts), which spells and
 * types every event.
 */
export { COMPANION_EVENTS, PLACEMENT_EVENT } from '../host';
export type { CompanionCommand, NudgeAction } from '../host';
