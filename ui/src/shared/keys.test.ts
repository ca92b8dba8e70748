import { beforeEach, describe, expect, it, vi } from "vitest";
import { handleGlobalKey, lockDelay } from "./keys";
import { useAppStore } from "./store";
import type { Session } from "./types";

const initial = useAppStore.getState();
beforeEach(() => {
  useAppStore.setState(initial, true);
  localStorage.clear();
});

const CASHIER: Session = { userId: "c", name: "Cash Ier", roleId: "r", roleName: "Cashier", perms: { sell: "allow", customers: "allow" }, shiftId: null };
const OWNER: Session = { userId: "o", name: "Own Er", roleId: "r0", roleName: "Owner", perms: {}, shiftId: null };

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
