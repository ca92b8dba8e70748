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
