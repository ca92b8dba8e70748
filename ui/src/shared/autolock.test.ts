import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "./channel";
import { useAutoLock } from "./keys";
import { useAppStore } from "./store";

const initial = useAppStore.getState();
const OWNER = { userId: "o", name: "Own Er", roleId: "r", roleName: "Owner", perms: {}, shiftId: null };

function backend(lockMinutes: string | undefined) {
  const calls: string[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      calls.push(url);
      const body = url.endsWith("/get_settings") ? (lockMinutes === undefined ? {} : { "security.lock_minutes": lockMinutes }) : null;
      return new Response(JSON.stringify(body), { status: 200 });
    }),
  );
  return calls;
}

beforeEach(() => {
  useAppStore.setState(initial, true);
  vi.useFakeTimers();
  setKeyForTests("k");
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setKeyForTests(null);
});

async function signIn() {
  await act(async () => {
    useAppStore.getState().setSession(OWNER);
  });
  await act(async () => {}); // settings answer
}

describe("auto-lock", () => {
  it("locks between the delay and 15 s after it with no activity", async () => {
    const calls = backend("2");
    renderHook(() => useAutoLock());
    await signIn();
    await act(async () => vi.advanceTimersByTime(120_000));
    expect(useAppStore.getState().session).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(15_000));
    expect(useAppStore.getState().session).toBeNull();
    expect(calls).toContain("/ipc/logout");
  });

  it("mouse movement and the wheel keep the screen unlocked", async () => {
    backend("2");
    renderHook(() => useAutoLock());
    await signIn();
    for (let i = 0; i < 10; i++) {
      await act(async () => vi.advanceTimersByTime(60_000));
      window.dispatchEvent(new Event(i % 2 ? "mousemove" : "wheel"));
    }
    expect(useAppStore.getState().session).not.toBeNull();
  });

  it("never locks with 0", async () => {
    backend("0");
    renderHook(() => useAutoLock());
    await signIn();
    await act(async () => vi.advanceTimersByTime(3_600_000));
    expect(useAppStore.getState().session).not.toBeNull();
  });

  it("takes 5 minutes when the setting is missing", async () => {
    backend(undefined);
    renderHook(() => useAutoLock());
    await signIn();
    await act(async () => vi.advanceTimersByTime(299_000));
    expect(useAppStore.getState().session).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(16_000));
    expect(useAppStore.getState().session).toBeNull();
  });
});
