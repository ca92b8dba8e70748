import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hasPermission, landingRoute, permissionLevel, useAppStore } from "./store";
import { readStored, writeStored } from "./storage";
import { switchedTheme, validTheme } from "./theme";
import type { Session } from "./types";

const initial = useAppStore.getState();
beforeEach(() => useAppStore.setState(initial, true));

function session(roleName: string, perms: Record<string, string> = {}): Session {
  return { userId: "u-" + roleName, name: "Test " + roleName, roleId: "r", roleName, perms, shiftId: null };
}

describe("history rule", () => {
  it("keeps 21 routes after 25 moves and walks them back to Home", () => {
    const s = useAppStore.getState;
    for (let i = 1; i <= 25; i++) s().go("screen" + i, { n: String(i) });
    expect(s().history).toHaveLength(21);
    expect(s().route).toEqual({ name: "screen25", params: { n: "25" } });
    expect(s().history[0]).toEqual({ name: "screen4", params: { n: "4" } });
    for (let i = 24; i >= 4; i--) {
      s().back();
      expect(s().route.name).toBe("screen" + i);
    }
    expect(s().history).toHaveLength(0);
    s().back();
    expect(s().route).toEqual({ name: "home", params: {} });
    s().back();
    expect(s().route).toEqual({ name: "home", params: {} });
  });

  it("closes the overlay and the palette on every move", () => {
    useAppStore.setState({ navOpen: true, paletteOpen: true });
    useAppStore.getState().go("team");
    expect(useAppStore.getState()).toMatchObject({ navOpen: false, paletteOpen: false, route: { name: "team", params: {} } });
  });
});

describe("session and last user", () => {
  it("remembers the last user through sign-out", () => {
    const s = useAppStore.getState;
    s().setSession(session("Cashier"));
    expect(s().lastUserId).toBe("u-Cashier");
    s().setSession(null);
    expect(s().session).toBeNull();
    expect(s().lastUserId).toBe("u-Cashier");
  });
});

describe("permission tests", () => {
  it.each([
    ["nobody signed in", null, "sell", false, "deny"],
    ["Owner whatever the map says", session("Owner", { reports: "deny" }), "reports", true, "allow"],
    ["owner in lower case is not the Owner", session("owner"), "reports", false, "deny"],
    ["allow", session("Cashier", { sell: "allow" }), "sell", true, "allow"],
    ["approval counts as no", session("Manager", { reports: "approval" }), "reports", false, "approval"],
    ["Allow with a capital is not allow", session("Clerk", { reports: "Allow" }), "reports", false, "Allow"],
    ["a missing key denies", session("Cashier", {}), "settings", false, "deny"],
  ])("%s", (_, s, key, has, level) => {
    expect(hasPermission(key, s)).toBe(has);
    expect(permissionLevel(key, s)).toBe(level);
  });

  it.each([
    ["Owner", {}, "home"],
    ["Manager", { reports: "allow", sell: "allow" }, "home"],
    ["Cashier", { sell: "allow" }, "pos"],
    ["Approver", { reports: "approval", sell: "allow" }, "pos"],
    ["Stock", { adjust_stock: "allow" }, "inventory"],
  ])("%s lands on %s", (role, perms, route) => {
    expect(landingRoute(session(role, perms as Record<string, string>))).toBe(route);
  });
});

describe("toasts", () => {
  afterEach(() => vi.useRealTimers());

  it("numbers toasts upwards and removes them after 4.2 s, errors after 6.5 s", () => {
    vi.useFakeTimers();
    const s = useAppStore.getState;
    const a = s().toast("Saved.");
    const b = s().toast("Failed.", "err");
    expect(b).toBe(a + 1);
    vi.advanceTimersByTime(4199);
    expect(s().toasts.map((t) => t.id)).toEqual([a, b]);
    vi.advanceTimersByTime(1);
    expect(s().toasts.map((t) => t.id)).toEqual([b]);
    vi.advanceTimersByTime(6500 - 4200 - 1);
    expect(s().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(s().toasts).toHaveLength(0);
  });
});

describe("approval requests", () => {
  it("settles with the answer and clears the request", async () => {
    const pending = useAppStore.getState().requestApproval("A manager's PIN is needed to refund a sale.", "refund");
    const req = useAppStore.getState().approval!;
    expect(req).toMatchObject({ message: "A manager's PIN is needed to refund a sale.", permission: "refund" });
    req.resolve({ userId: "m1", pin: "4321" });
    await expect(pending).resolves.toEqual({ userId: "m1", pin: "4321" });
    expect(useAppStore.getState().approval).toBeNull();
  });

  it("cancels an open request when a second one comes", async () => {
    const first = useAppStore.getState().requestApproval("first", "refund");
    const second = useAppStore.getState().requestApproval("second", "change_price");
    await expect(first).resolves.toBeNull();
    expect(useAppStore.getState().approval).toMatchObject({ message: "second" });
    useAppStore.getState().approval!.resolve(null);
    await expect(second).resolves.toBeNull();
  });

  it("cancels the request and closes the palette when the member signs out or locks", async () => {
    useAppStore.getState().setSession(session("Cashier"));
    const pending = useAppStore.getState().requestApproval("A manager's PIN is needed to refund a sale.", "refund");
    useAppStore.setState({ paletteOpen: true });
    useAppStore.setState({ session: null });
    await expect(pending).resolves.toBeNull();
    expect(useAppStore.getState().approval).toBeNull();
    expect(useAppStore.getState().paletteOpen).toBe(false);
  });
});

describe("stored look", () => {
  beforeEach(() => localStorage.clear());

  it("stores JSON texts and falls back on missing, empty or corrupt values", () => {
    writeStored("tillane.theme", "dark");
    expect(localStorage.getItem("tillane.theme")).toBe('"dark"');
    expect(readStored("tillane.theme", "system")).toBe("dark");
    localStorage.setItem("tillane.theme", "dark");
    expect(validTheme(readStored("tillane.theme", "system"))).toBe("system");
    localStorage.setItem("tillane.theme", "");
    expect(readStored("tillane.theme", "system")).toBe("system");
    expect(readStored("tillane.missing", 7)).toBe(7);
  });

  it("setTheme writes storage and the document attribute", () => {
    useAppStore.getState().setTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("tillane.theme")).toBe('"dark"');
    useAppStore.getState().setTheme("system");
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);
  });

  it.each([
    ["system", true, "light"],
    ["system", false, "dark"],
    ["light", true, "dark"],
    ["dark", false, "light"],
  ] as const)("switching from %s (system dark: %s) gives %s", (theme, dark, next) => {
    expect(switchedTheme(theme, dark)).toBe(next);
  });
});
