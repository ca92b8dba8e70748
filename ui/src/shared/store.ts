// The frame's one store: set-up status, session, route and history, look,
// overlay flags, toasts, the pending approval and the online flag.
import { useCallback } from "react";
import { create } from "zustand";
import { readStored, writeStored } from "./storage";
import { applyTheme, validDensity, validTheme, type Density, type Theme } from "./theme";
import type { Approval, Session, SetupStatus } from "./types";

export type Params = Record<string, string>;
export interface Route {
  name: string;
  params: Params;
}
export type ToastKind = "ok" | "info" | "warn" | "err";
export interface ToastAction {
  label: string;
  run: () => void;
}
export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
  action?: ToastAction;
}
export interface ApprovalRequest {
  message: string;
  permission: string;
  resolve: (answer: Approval | null) => void;
}

export const HISTORY_LIMIT = 21;
export const TOAST_MS = 4200;
export const ERROR_TOAST_MS = 6500;
/** Toasts on screen at once; a new one pushes out the oldest. */
export const MAX_TOASTS = 3;

interface AppState {
  status: SetupStatus | null;
  session: Session | null;
  lastUserId: string | null;
  route: Route;
  history: Route[];
  theme: Theme;
  density: Density;
  navOpen: boolean;
  paletteOpen: boolean;
  toasts: Toast[];
  approval: ApprovalRequest | null;
  online: boolean;

  setStatus: (status: SetupStatus | null) => void;
  setSession: (session: Session | null) => void;
  go: (name: string, params?: Params) => void;
  back: () => void;
  setTheme: (theme: Theme) => void;
  setDensity: (density: Density) => void;
  setNavOpen: (open: boolean) => void;
  setPalette: (open: boolean) => void;
  toast: (message: string, kind?: ToastKind, action?: ToastAction) => number;
  dismissToast: (id: number) => void;
  requestApproval: (message: string, permission: string) => Promise<Approval | null>;
  setOnline: (online: boolean) => void;
}

let nextToastId = 1;

function initialOnline(): boolean {
  return typeof navigator === "undefined" || typeof navigator.onLine !== "boolean" ? true : navigator.onLine;
}

export const useAppStore = create<AppState>()((set, get) => ({
  status: null,
  session: null,
  lastUserId: null,
  route: { name: "home", params: {} },
  history: [],
  theme: validTheme(readStored("tillane.theme", "system")),
  density: validDensity(readStored("tillane.density", "comfortable")),
  navOpen: false,
  paletteOpen: false,
  toasts: [],
  approval: null,
  online: initialOnline(),

  setStatus: (status) => set({ status }),
  setSession: (session) => set(session ? { session, lastUserId: session.userId } : { session: null }),
  go: (name, params = {}) =>
    set((s) => ({
      history: [...s.history, s.route].slice(-HISTORY_LIMIT),
      route: { name, params },
      navOpen: false,
      paletteOpen: false,
    })),
  back: () =>
    set((s) => {
      if (s.history.length === 0) return { route: { name: "home", params: {} } };
      return { route: s.history[s.history.length - 1], history: s.history.slice(0, -1) };
    }),
  setTheme: (theme) => {
    writeStored("tillane.theme", theme);
    applyTheme(theme);
    set({ theme });
  },
  setDensity: (density) => {
    writeStored("tillane.density", density);
    set({ density });
  },
  setNavOpen: (navOpen) => set({ navOpen }),
  setPalette: (paletteOpen) => set({ paletteOpen }),
  toast: (message, kind = "ok", action) => {
    const id = nextToastId++;
    set((s) => ({ toasts: [...s.toasts, { id, message, kind, action }].slice(-MAX_TOASTS) }));
    setTimeout(() => get().dismissToast(id), kind === "err" ? ERROR_TOAST_MS : TOAST_MS);
    return id;
  },
  dismissToast: (id) => set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })),
  requestApproval: (message, permission) =>
    new Promise<Approval | null>((resolve) => {
      // One request at a time: an earlier one still open is cancelled.
      get().approval?.resolve(null);
      set({
        approval: {
          message,
          permission,
          resolve: (answer) => {
            set({ approval: null });
            resolve(answer);
          },
        },
      });
    }),
  setOnline: (online) => set({ online }),
}));

// Signing out or locking ends whatever the member had open: a pending
// approval is cancelled and the palette closed, so the next member to sign in
// never meets them.
useAppStore.subscribe((state, prev) => {
  if (prev.session && !state.session) {
    state.approval?.resolve(null);
    if (state.paletteOpen) useAppStore.setState({ paletteOpen: false });
  }
});

export function showToast(message: string, kind?: ToastKind, action?: ToastAction) {
  return useAppStore.getState().toast(message, kind, action);
}

export function go(name: string, params?: Params) {
  useAppStore.getState().go(name, params);
}

function levelIn(session: Session | null, key: string): string {
  if (!session) return "deny";
  if (session.roleName === "Owner") return "allow";
  return session.perms[key] ?? "deny";
}

/** Whether the signed-in person may do this without asking anyone. */
export function hasPermission(key: string, session: Session | null = useAppStore.getState().session): boolean {
  return levelIn(session, key) === "allow";
}

export function permissionLevel(key: string, session: Session | null = useAppStore.getState().session): string {
  return levelIn(session, key);
}

/** Screen a person lands on after signing in as someone other than the last user. */
export function landingRoute(session: Session): string {
  if (hasPermission("reports", session)) return "home";
  if (hasPermission("sell", session)) return "pos";
  return "inventory";
}

/** Re-renders when the session changes; `can(key)` mirrors hasPermission and
 * stays the same function until the session changes, so it can be a memo input. */
export function usePermissions() {
  const session = useAppStore((s) => s.session);
  return useCallback((key: string) => hasPermission(key, session), [session]);
}
