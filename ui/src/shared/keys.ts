// The keys that mean the same on every screen, and the idle lock.
import { useEffect, useState } from "react";
import { api } from "./api";
import { lockScreen } from "./queryClient";
import { hasPermission, showToast, useAppStore } from "./store";

const FKEY = /^F\d{1,2}$/;

export function fireFkey(name: string) {
  window.dispatchEvent(new CustomEvent("tillane:fkey", { detail: name }));
}

/** One key press against the global map; true when the map took it. */
export function handleGlobalKey(e: KeyboardEvent): boolean {
  const s = useAppStore.getState();
  if (!s.session) return false;
  const ctrl = e.ctrlKey || e.metaKey;
  const k = e.key.toLowerCase();
  if (ctrl && k === "k") {
    e.preventDefault();
    s.setPalette(!s.paletteOpen);
    return true;
  }
  if (ctrl && k === "l") {
    e.preventDefault();
    void lockScreen();
    return true;
  }
  if (ctrl && (k === "r" || k === "p")) {
    e.preventDefault();
    return true;
  }
  if (FKEY.test(e.key)) {
    e.preventDefault();
    if (s.paletteOpen || s.approval) return true;
    const onPos = s.route.name === "pos";
    if (e.key === "F1") {
      if (hasPermission("sell", s.session)) s.go("pos");
      fireFkey("F1");
    } else if (e.key === "F2" && !onPos) {
      s.setPalette(true);
    } else if (onPos) {
      fireFkey(e.key);
    } else if (/^F[3-8]$/.test(e.key)) {
      showToast(`${e.key} works on the Sell screen. Press F1 to open it.`, "info");
    }
    return true;
  }
  return false;
}

export function useGlobalKeys() {
  useEffect(() => {
    const on = (e: KeyboardEvent) => void handleGlobalKey(e);
    window.addEventListener("keydown", on);
    return () => window.removeEventListener("keydown", on);
  }, []);
}

/** Minutes of `security.lock_minutes`: missing gives 5, unreadable or 0 gives 0 (never). */
export function lockDelay(value: string | undefined): number {
  if (value === undefined) return 5;
  const n = Number(value.trim() === "" ? NaN : value);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export const LOCK_CHECK_MS = 15_000;

export function useAutoLock() {
  const session = useAppStore((s) => s.session);
  const [delay, setDelay] = useState(5);

  // Read the delay whenever a session is stored (sign-in, shift start).
  useEffect(() => {
    if (!session) return;
    let live = true;
    api
      .settings()
      .then((m) => live && setDelay(lockDelay(m["security.lock_minutes"])))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [session]);

  const signedIn = session !== null;
  useEffect(() => {
    if (!signedIn || delay <= 0) return;
    let last = Date.now();
    const touch = () => {
      last = Date.now();
    };
    const events = ["keydown", "mousemove", "mousedown", "wheel"] as const;
    for (const ev of events) window.addEventListener(ev, touch, { passive: true });
    const timer = setInterval(() => {
      if (Date.now() - last > delay * 60_000) void lockScreen();
    }, LOCK_CHECK_MS);
    return () => {
      for (const ev of events) window.removeEventListener(ev, touch);
      clearInterval(timer);
    };
  }, [signedIn, delay]);
}
