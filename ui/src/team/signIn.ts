// What a successful sign-in does to the frame, kept apart from the screen.
import { invalidateAll, queryClient } from "../shared/queryClient";
import { landingRoute, useAppStore } from "../shared/store";
import type { Session } from "../shared/types";

// The program's own version and update check belong to nobody in particular.
const SHARED_KEYS = new Set(["version", "update"]);

export function completeSignIn(session: Session): void {
  const s = useAppStore.getState();
  if (s.lastUserId !== session.userId) {
    // Another person: drop the previous person's cached figures first.
    queryClient.removeQueries({ predicate: (q) => !SHARED_KEYS.has(String(q.queryKey[0])) });
    s.go(landingRoute(session));
  } else {
    void invalidateAll();
  }
  useAppStore.getState().setSession(session);
}

export const MAX_PIN = 6;

/** Digits after one more key: ignored while busy, never more than six. */
export function addDigit(digits: string, d: string, busy: boolean): string {
  if (busy || !/^\d$/.test(d)) return digits;
  return (digits + d).slice(0, MAX_PIN);
}

const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];
const MONTHS_LONG = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

export function clockText(d: Date): string {
  const h = d.getHours() % 12 === 0 ? 12 : d.getHours() % 12;
  return `${h}:${String(d.getMinutes()).padStart(2, "0")}`;
}

export function dateText(d: Date): string {
  return `${WEEKDAYS[d.getDay()]}, ${d.getDate()} ${MONTHS_LONG[d.getMonth()]}`;
}

const TRY_AGAIN = /Try again in (\d+) seconds?\./;
const WAIT_MINUTE = "Wait one minute before trying again.";

/** Seconds a sign-in failure makes the person wait, or null when it is no lock-out. */
export function lockoutSeconds(message: string): number | null {
  const m = TRY_AGAIN.exec(message);
  if (m) return Number(m[1]);
  return message.includes(WAIT_MINUTE) ? 60 : null;
}

/** Whole seconds left until `until` (ms), rounded up; 0 once it has passed. */
export function secondsLeft(until: number, now: number): number {
  return Math.max(0, Math.ceil((until - now) / 1000));
}

/**
 * The error line during a lock-out: a message that names the seconds shows the
 * seconds left instead; any other gets a second line that counts them.
 */
export function lockoutLines(message: string, left: number): [string, string | null] {
  const counted = `Try again in ${left} seconds.`;
  if (TRY_AGAIN.test(message)) return [message.replace(TRY_AGAIN, counted), null];
  return [message, counted];
}

export interface Lockout {
  until: number;
  message: string;
}

// Lock-outs per person for the page's life, so leaving the pad and coming back
// still shows the wait.
const lockouts = new Map<string, Lockout>();

export function lockoutOf(userId: string, now = Date.now()): Lockout | null {
  const l = lockouts.get(userId);
  if (!l) return null;
  if (l.until <= now) {
    lockouts.delete(userId);
    return null;
  }
  return l;
}

/** Records the wait a failure asks for; returns it, or null when it asks for none. */
export function noteFailure(userId: string, message: string, now = Date.now()): Lockout | null {
  const s = lockoutSeconds(message);
  if (s === null || s <= 0) return null;
  const l = { until: now + s * 1000, message };
  lockouts.set(userId, l);
  return l;
}

export function clearLockouts(): void {
  lockouts.clear();
}
