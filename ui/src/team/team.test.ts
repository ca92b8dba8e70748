import { beforeEach, describe, expect, it } from "vitest";
import { CommandError } from "../shared/api";
import { queryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import type { Role, Session } from "../shared/types";
import { withApproval } from "./approval";
import { cellChanged, cellLevel, cycleCell, groupCatalogue, staffCanSave, auditStripe } from "./roles";
import { canContinue, EMPTY_FORM, setupInput, welcomeText } from "./setup";
import { addDigit, clockText, completeSignIn, dateText, lockoutLines, lockoutSeconds, secondsLeft } from "./signIn";

const initial = useAppStore.getState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  queryClient.clear();
});

const role = (name: string, permissions: Record<string, string> = {}): Role => ({ id: "id-" + name, name, isSystem: true, permissions, users: 0 });

describe("permission matrix", () => {
  it("cycles allow → approval → deny → allow and keeps the change pending", () => {
    const cashier = role("Cashier", { sell: "allow" });
    let p = new Map();
    p = cycleCell(p, cashier, "sell");
    expect(cellLevel(cashier, "sell", p)).toBe("approval");
    p = cycleCell(p, cashier, "sell");
    expect(cellLevel(cashier, "sell", p)).toBe("deny");
    p = cycleCell(p, cashier, "sell");
    expect(cellLevel(cashier, "sell", p)).toBe("allow");
    expect(p.size).toBe(1);
  });

  it("shows full access for the Owner whatever its map says, and deny for missing keys", () => {
    expect(cellLevel(role("Owner", { sell: "deny" }), "sell", new Map())).toBe("allow");
    expect(cellLevel(role("Clerk"), "reports", new Map())).toBe("deny");
  });

  it("marks a cell only while it shows a level other than the stored one", () => {
    const cashier = role("Cashier", { sell: "allow" });
    const marks: boolean[] = [];
    let p = new Map();
    for (let i = 0; i < 3; i++) {
      p = cycleCell(p, cashier, "sell");
      marks.push(cellChanged(cashier, "sell", p));
    }
    expect(marks).toEqual([true, true, false]);
    // A key the role has no entry for counts as deny.
    expect(cellChanged(cashier, "reports", cycleCell(new Map(), cashier, "reports"))).toBe(true);
    expect(cellChanged(cashier, "refund", p)).toBe(false);
    expect(cellChanged(role("Owner"), "sell", cycleCell(new Map(), role("Owner"), "sell"))).toBe(false);
  });

  it("keeps roles in the order they were first changed", () => {
    const a = role("A");
    const b = role("B");
    let p = cycleCell(new Map(), b, "sell");
    p = cycleCell(p, a, "sell");
    p = cycleCell(p, b, "refund");
    expect([...p.keys()]).toEqual(["id-B", "id-A"]);
  });

  it("groups the catalogue in first-seen order", () => {
    const g = groupCatalogue([
      { key: "sell", group: "Selling", label: "Sell" },
      { key: "edit_products", group: "Stock", label: "Edit" },
      { key: "refund", group: "Selling", label: "Refund / return" },
    ]);
    expect(g.map(([name, e]) => [name, e.map((x) => x.key)])).toEqual([
      ["Selling", ["sell", "refund"]],
      ["Stock", ["edit_products"]],
    ]);
  });

  it.each([
    ["refund", "warn"],
    ["restore", "warn"],
    ["price_change", "info"],
    ["sign_in", "line"],
  ])("audit stripe of %s is %s", (action, stripe) => {
    expect(auditStripe(action)).toBe(stripe);
  });
});

describe("staff dialog rule", () => {
  it.each([
    [{ name: "Sara", roleId: "r", pin: "1234" }, true, true],
    [{ name: "Sara", roleId: "r", pin: "" }, true, false],
    [{ name: "Sara", roleId: "r", pin: "" }, false, true],
    [{ name: "Sara", roleId: "r", pin: "123" }, false, false],
    [{ name: "   ", roleId: "r", pin: "1234" }, true, false],
    [{ name: "Sara", roleId: "", pin: "1234" }, true, false],
  ])("%j new=%s → %s", (f, isNew, ok) => {
    expect(staffCanSave(f, isNew, 4)).toBe(ok);
  });
});

describe("set-up wizard rules", () => {
  it("needs shop and branch names, then an owner and matching PINs of 4 to 6 digits", () => {
    expect(canContinue(0, EMPTY_FORM)).toBe(true);
    expect(canContinue(1, { ...EMPTY_FORM, businessName: "   ", branchName: "Gulberg" })).toBe(false);
    expect(canContinue(1, { ...EMPTY_FORM, businessName: "Shifa", branchName: "Gulberg" })).toBe(true);
    const owner = { ...EMPTY_FORM, ownerName: "Ayesha" };
    expect(canContinue(2, { ...owner, pin: "123", pin2: "123" })).toBe(false);
    expect(canContinue(2, { ...owner, pin: "1234", pin2: "1243" })).toBe(false);
    expect(canContinue(2, { ...owner, pin: "123456", pin2: "123456" })).toBe(true);
    expect(canContinue(2, { ...owner, ownerName: " ", pin: "1234", pin2: "1234" })).toBe(false);
  });

  it("sends empty optional fields as null and the licence only for a pharmacy", () => {
    const f = { ...EMPTY_FORM, businessName: " Shifa ", branchName: "Gulberg", ownerName: "Ayesha Khan", pin: "1234", pin2: "1234", licenseNo: "DSL-1" };
    expect(setupInput(f)).toEqual({
      vertical: "pharmacy",
      businessName: " Shifa ",
      branchName: "Gulberg",
      address: null,
      phone: null,
      licenseNo: "DSL-1",
      ownerName: "Ayesha Khan",
      pin: "1234",
    });
    expect(setupInput({ ...f, vertical: "grocery" }).licenseNo).toBeNull();
    expect(welcomeText(f)).toBe("Welcome, Ayesha. Shifa is ready.");
  });
});

describe("sign-in", () => {
  const s = (userId: string, perms: Record<string, string>, roleName = "Staff"): Session => ({ userId, name: userId, roleId: "r", roleName, perms, shiftId: null });

  it("keeps at most six digits and ignores keys while signing in", () => {
    expect(addDigit("12345", "6", false)).toBe("123456");
    expect(addDigit("123456", "7", false)).toBe("123456");
    expect(addDigit("12", "3", true)).toBe("12");
    expect(addDigit("12", "x", false)).toBe("12");
  });

  it("moves another person to their landing screen and clears the cache first", () => {
    queryClient.setQueryData(["users"], ["someone else's list"]);
    queryClient.setQueryData(["version"], "0.6.0");
    useAppStore.setState({ lastUserId: "owner", route: { name: "team", params: {} } });
    completeSignIn(s("cashier", { sell: "allow" }));
    expect(queryClient.getQueryData(["version"])).toBe("0.6.0");
    const st = useAppStore.getState();
    expect(st.route.name).toBe("pos");
    expect(st.session?.userId).toBe("cashier");
    expect(st.lastUserId).toBe("cashier");
    expect(queryClient.getQueryData(["users"])).toBeUndefined();
  });

  it("leaves the same person on their route with the cache marked stale", () => {
    queryClient.setQueryData(["users"], ["list"]);
    useAppStore.setState({ lastUserId: "cashier", route: { name: "customers", params: { filter: "owing" } } });
    completeSignIn(s("cashier", { sell: "allow" }));
    expect(useAppStore.getState().route).toEqual({ name: "customers", params: { filter: "owing" } });
    expect(queryClient.getQueryData(["users"])).toEqual(["list"]);
    expect(queryClient.getQueryState(["users"])?.isInvalidated).toBe(true);
  });

  it("lands on inventory without reports or sell", () => {
    completeSignIn(s("stock", { reports: "approval", adjust_stock: "allow" }));
    expect(useAppStore.getState().route.name).toBe("inventory");
  });

  it("shows a 12-hour clock without AM/PM and the long date", () => {
    expect(clockText(new Date(2025, 2, 5, 0, 7))).toBe("12:07");
    expect(clockText(new Date(2025, 2, 5, 15, 30))).toBe("3:30");
    expect(dateText(new Date(2025, 2, 9))).toBe("Sunday, 9 March");
  });
});

describe("withApproval", () => {
  const needs = () => new CommandError("approval_required", "A manager's PIN is needed to refund a sale.");

  it("asks for an approver and repeats the call with the answer", async () => {
    const calls: unknown[] = [];
    const run = withApproval("refund", async (a) => {
      calls.push(a);
      if (!a) throw needs();
      return "done";
    });
    await Promise.resolve();
    await Promise.resolve();
    const req = useAppStore.getState().approval!;
    expect(req).toMatchObject({ message: "A manager's PIN is needed to refund a sale.", permission: "refund" });
    req.resolve({ userId: "m", pin: "9999" });
    await expect(run).resolves.toBe("done");
    expect(calls).toEqual([null, { userId: "m", pin: "9999" }]);
  });

  it("returns null when the approval is cancelled", async () => {
    const run = withApproval("refund", async () => {
      throw needs();
    });
    await Promise.resolve();
    await Promise.resolve();
    useAppStore.getState().approval!.resolve(null);
    await expect(run).resolves.toBeNull();
  });

  it("passes other failures and a second refusal through", async () => {
    await expect(withApproval("refund", async () => Promise.reject(new CommandError("db", "Database error: x")))).rejects.toMatchObject({ code: "db" });
    const run = withApproval("refund", async (a) => {
      if (a) throw new CommandError("invalid", "Wrong PIN for the approving staff member.");
      throw needs();
    });
    await Promise.resolve();
    await Promise.resolve();
    useAppStore.getState().approval!.resolve({ userId: "m", pin: "0000" });
    await expect(run).rejects.toMatchObject({ code: "invalid" });
  });
});

describe("sign-in lock-out", () => {
  it.each([
    ["Wrong PIN. Wait one minute before trying again.", 60],
    ["Too many wrong PINs. Try again in 60 seconds.", 60],
    ["Too many wrong PINs. Try again in 1 seconds.", 1],
    ["Wrong PIN. 4 tries left before a one-minute wait.", null],
    ["Choose your name first.", null],
  ])("%s asks for a wait of %s seconds", (message, seconds) => {
    expect(lockoutSeconds(message)).toBe(seconds);
  });

  it.each([
    [10_000, 0, 10],
    [10_000, 9_001, 1],
    [10_000, 9_999, 1],
    [10_000, 10_000, 0],
    [10_000, 12_000, 0],
  ])("until %s, at %s: %s seconds left", (until, now, left) => {
    expect(secondsLeft(until, now)).toBe(left);
  });

  it("counts in the message when it names the seconds, else on a line of its own", () => {
    expect(lockoutLines("Too many wrong PINs. Try again in 60 seconds.", 37)).toEqual(["Too many wrong PINs. Try again in 37 seconds.", null]);
    expect(lockoutLines("Wrong PIN. Wait one minute before trying again.", 59)).toEqual([
      "Wrong PIN. Wait one minute before trying again.",
      "Try again in 59 seconds.",
    ]);
  });
});
