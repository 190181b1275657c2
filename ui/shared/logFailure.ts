/*
 * The one way to drop a failure that nobody waits for: it is logged with the area and the
 * action's name, so nothing fails without a trace in the developer console.
 */

/** A rejection handler that logs the failure as "[area] action" and lets it go. */
export function logFailure(area: string, action: string): (failure: unknown) => void {
  return (failure) => console.error(`[${area}] ${action}`, failure);
}
