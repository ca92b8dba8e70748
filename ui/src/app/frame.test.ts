import { beforeEach, describe, expect, it } from "vitest";
import { useAppStore } from "../shared/store";
import { isHighlighted, visibleNav, FOOTER, entryShown } from "./Sidebar";
import { emptyBoxActions, matchingActions, offeredActions, readRecent, recordPick } from "./palette/actions";
import { hasPermission } from "../shared/store";
import type { Session } from "../shared/types";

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
    const { pillFor } = await import("../reports");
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
