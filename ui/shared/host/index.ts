// The page's only way to the host. Everything else in the UI imports from here.
import { invoke, listen } from './bridge';

export { BRIDGE_UNAVAILABLE, currentLabel, emit, emitTo, invoke, listen } from './bridge';
export type { TavrinBridge, Unlisten } from './bridge';
export { availableMonitors, currentMonitor, currentWindow, primaryMonitor } from './window';
export type { Monitor, Position, Size } from './window';
export { sqlExecute, sqlSelect } from './sql';
export type { ExecuteResult } from './sql';

// End-to-end tests drive the page through WebDriver with these two.
if (typeof window !== 'undefined') {
  window.__host = { invoke, listen };
}
