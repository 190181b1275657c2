/*
 * The away threshold of this page load. Development builds of the host may shorten it for tests
 * (TAVRIN_DEV_AWAY_THRESHOLD_MS), passing the value in the main page's address; release builds
 * never do, and then it is the standard 5 minutes.
 */
import { AWAY_THRESHOLD_MS } from '../../shared/session/away';

/** The shortest threshold taken, so the heartbeat never runs faster than once a second. */
const MIN_THRESHOLD_MS = 1_000;

/** The threshold named by an address's query, when it is a whole number in range. */
export function thresholdFromQuery(search: string): number {
  const value = new URLSearchParams(search).get('awayThresholdMs');
  if (value === null || !/^\d{1,9}$/.test(value)) return AWAY_THRESHOLD_MS;
  const ms = Number(value);
  return ms >= MIN_THRESHOLD_MS && ms <= AWAY_THRESHOLD_MS ? ms : AWAY_THRESHOLD_MS;
}

let threshold: number | null = null;

export function awayThresholdMs(): number {
  threshold ??=
    typeof location === 'undefined' ? AWAY_THRESHOLD_MS : thresholdFromQuery(location.search);
  return threshold;
}
