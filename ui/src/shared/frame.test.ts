import { beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "./store";
import { handleGlobalKey, lockDelay } from "./keys";
import { isHighlighted, visibleNav, FOOTER, entryShown } from "./frame/Sidebar";
import { emptyBoxActions, matchingActions, offeredActions, readRecent, recordPick } from "./palette/actions";
import { hasPermission } from "./store";
import type { Session } from "./types";

const initial = useAppStore.getState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  localStorage.clear();
});

const CASHIER: Session = { userId: "c", name: "Cash Ier", roleId: "r", roleName: "Cashier", perms: { sell: "allow", customers: "allow" }, shiftId: null };
const OWNER: Session = { userId: "o", name: "Own Er", roleId: "r0", roleName: "Owner", perms: {}, shiftId: null };

function labels(session: Session | null, vertical: string | null) {
  return [...visibleNav(session, vertical).flatMap((g) => g.entries), ...FOOTER.filter((e) => entryShown(e, session))].map((e) => e.label);
}

describe("sidebar", () => {
  it("shows a Cashier selling, history, prescriptions, customers and settings", () => {
    expect(labels(CASHIER, "pharmacy")).toEqual(["Sales history", "Prescriptions", "Customers", "Settings"]);
  });

  it("shows Controlled register without Reports or Home for approve_controlled alone", () => {
    const s = { ...CASHIER, perms: { approve_controlled: "allow" } };
    expect(labels(s, "pharmacy")).toEqual(["Controlled register", "Settings"]);
  });

  it("has no Pharmacy group outside a pharmacy, and counts a missing status as pharmacy", () => {
    expect(labels(OWNER, "grocery")).not.toContain("Prescriptions");
    expect(labels(OWNER, null)).toContain("Prescriptions");
    expect(visibleNav(OWNER, "grocery").map((g) => g.heading)).toEqual([null, "Stock", "People & money"]);
  });

  it("gives the Owner every entry", () => {
    expect(labels(OWNER, "pharmacy")).toHaveLength(13);
  });

  it.each([
    [{ name: "product", params: { id: "p" } }, "Inventory"],
    [{ name: "reports", params: { report: "controlled" } }, "Controlled register"],
    [{ name: "reports", params: {} }, "Reports"],
    [{ name: "receive", params: {} }, "Purchases"],
    [{ name: "nowhere", params: {} }, null],
  ])("highlights for %j", (route, label) => {
    const all = visibleNav(OWNER, "pharmacy").flatMap((g) => g.entries);
    const on = all.filter((e) => isHighlighted(e, route)).map((e) => e.label);
    expect(on).toEqual(label ? [label] : []);
  });
});

function key(k: string, mods: Partial<KeyboardEventInit> = {}) {
  return new KeyboardEvent("keydown", { key: k, cancelable: true, ...mods });
}

describe("keyboard map", () => {
  it("ignores everything while nobody is signed in", () => {
    const e = key("k", { ctrlKey: true });
    expect(handleGlobalKey(e)).toBe(false);
    expect(useAppStore.getState().paletteOpen).toBe(false);
  });

  it("toggles the palette with Ctrl+K and swallows Ctrl+R and Ctrl+P", () => {
    useAppStore.setState({ session: CASHIER });
    handleGlobalKey(key("K", { ctrlKey: true }));
    expect(useAppStore.getState().paletteOpen).toBe(true);
    handleGlobalKey(key("k", { ctrlKey: true }));
    expect(useAppStore.getState().paletteOpen).toBe(false);
    for (const k of ["r", "p"]) {
      const e = key(k, { ctrlKey: true });
      handleGlobalKey(e);
      expect(e.defaultPrevented).toBe(true);
    }
  });

  it("sends F5 elsewhere to a hint toast and ignores F9", () => {
    useAppStore.setState({ session: OWNER, route: { name: "inventory", params: {} } });
    const e = key("F5");
    handleGlobalKey(e);
    expect(e.defaultPrevented).toBe(true);
    expect(useAppStore.getState().toasts.map((t) => t.message)).toEqual(["F5 works on the Sell screen. Press F1 to open it."]);
    handleGlobalKey(key("F9"));
    expect(useAppStore.getState().toasts).toHaveLength(1);
  });

  it("F1 opens Sell only for people who may sell, and always fires the key event", () => {
    const fired = vi.fn();
    window.addEventListener("tillane:fkey", fired);
    useAppStore.setState({ session: { ...CASHIER, perms: {} }, route: { name: "team", params: {} } });
    handleGlobalKey(key("F1"));
    expect(useAppStore.getState().route.name).toBe("team");
    useAppStore.setState({ session: CASHIER });
    handleGlobalKey(key("F1"));
    expect(useAppStore.getState().route.name).toBe("pos");
    expect(fired).toHaveBeenCalledTimes(2);
    expect((fired.mock.calls[0][0] as CustomEvent).detail).toBe("F1");
    window.removeEventListener("tillane:fkey", fired);
  });

  it("F2 opens the palette away from Sell and goes to the Sell screen on it", () => {
    const fired = vi.fn();
    window.addEventListener("tillane:fkey", fired);
    useAppStore.setState({ session: CASHIER, route: { name: "customers", params: {} } });
    handleGlobalKey(key("F2"));
    expect(useAppStore.getState().paletteOpen).toBe(true);
    useAppStore.setState({ paletteOpen: false, route: { name: "pos", params: {} } });
    handleGlobalKey(key("F2"));
    expect(useAppStore.getState().paletteOpen).toBe(false);
    expect((fired.mock.calls[0][0] as CustomEvent).detail).toBe("F2");
    window.removeEventListener("tillane:fkey", fired);
  });

  it("function keys do nothing while the palette is open, yet Ctrl+K still closes it", () => {
    useAppStore.setState({ session: OWNER, paletteOpen: true, route: { name: "team", params: {} } });
    handleGlobalKey(key("F1"));
    expect(useAppStore.getState().route.name).toBe("team");
    handleGlobalKey(key("k", { ctrlKey: true }));
    expect(useAppStore.getState().paletteOpen).toBe(false);
  });

  it.each([
    [undefined, 5],
    ["2", 2],
    ["0", 0],
    ["", 0],
    ["soon", 0],
    ["30", 30],
  ])("lock delay of %j is %s minutes", (v, minutes) => {
    expect(lockDelay(v)).toBe(minutes);
  });
});

describe("palette", () => {
  const can = (s: Session) => (k: string) => hasPermission(k, s);

  it("offers a Cashier none of the stock, backup, home, supplier, report or team actions", () => {
    const titles = offeredActions(can(CASHIER)).map((a) => a.title);
    for (const t of ["Receive stock", "Back up now", "Go to Home", "Go to Suppliers", "Go to Reports", "Go to Team & access"]) expect(titles).not.toContain(t);
    expect(titles).toContain("Lock screen");
  });

  it("offers Add expense once to each: the screen to those with the expenses permission, the drawer's cash expense to a cashier", () => {
    const owner = offeredActions(can(OWNER)).filter((a) => a.title === "Add expense");
    expect(owner.map((a) => [a.key, a.route?.[0] ?? a.run])).toEqual([["c-exp", "expenses"]]);
    const cashier = offeredActions(can(CASHIER)).filter((a) => a.title === "Add expense");
    expect(cashier.map((a) => [a.key, a.route?.[0] ?? a.run])).toEqual([["c-exp-cash", "expense"]]);
  });

  it("filters actions by title, ignoring case, at most six", () => {
    const all = offeredActions(can(OWNER));
    expect(matchingActions(all, "LOCK", 6).map((a) => a.key)).toEqual(["c-lock"]);
    expect(matchingActions(all, "go to", 6)).toHaveLength(6);
  });

  it("offers at most nine actions with an empty box, the first ones the role allows, in order", () => {
    for (const who of [OWNER, CASHIER]) {
      const offered = offeredActions(can(who));
      const shown = emptyBoxActions(offered);
      expect(shown).toHaveLength(Math.min(9, offered.length));
      expect(shown.map((a) => a.key)).toEqual(offered.map((a) => a.key).slice(0, shown.length));
    }
    expect(offeredActions(can(OWNER)).length).toBeGreaterThan(9);
    expect(emptyBoxActions(offeredActions(can(OWNER)))).toHaveLength(9);
  });

  it("keeps five recent picks, newest first, one per key", () => {
    const pick = (n: number) => ({ key: "p-" + n, title: "P" + n, route: ["product", { id: String(n) }] as [string, Record<string, string>] });
    for (let i = 1; i <= 5; i++) recordPick(pick(i));
    recordPick(pick(2));
    expect(readRecent().map((p) => p.key)).toEqual(["p-2", "p-5", "p-4", "p-3", "p-1"]);
    recordPick(pick(6));
    expect(readRecent().map((p) => p.key)).toEqual(["p-6", "p-2", "p-5", "p-4", "p-3"]);
    localStorage.setItem("tillane.palette.recent", "{not json");
    expect(readRecent()).toEqual([]);
  });
});

describe("count pills", () => {
  it("show expired batches in red before the 30-day count in amber", async () => {
    const { pillFor } = await import("../core/dashboard");
    expect(pillFor("expiry", { expired: [1, 2], d30Count: 5 })).toEqual({ count: 2, kind: "danger" });
    expect(pillFor("expiry", { expired: [], d30Count: 5 })).toEqual({ count: 5, kind: "warn" });
    // The count stands for the whole list when the rows are only its head.
    expect(pillFor("expiry", { expired: [1, 2], expiredCount: 11281, d30Count: 5 })).toEqual({ count: 11281, kind: "danger" });
    expect(pillFor("expiry", { expired: [], d30Count: 0 })).toBeNull();
    expect(pillFor("purchases", { ordersDue: [1] })).toEqual({ count: 1, kind: "grey" });
    expect(pillFor("rx", { refills: [] })).toBeNull();
    expect(pillFor("expiry", undefined)).toBeNull();
  });
});
