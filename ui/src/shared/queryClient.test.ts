import { MutationObserver, onlineManager, QueryObserver } from "@tanstack/react-query";
import { describe, expect, it, vi } from "vitest";
import { CommandError } from "./api";
import { makeQueryClient, shouldRetry } from "./queryClient";

describe("retry rule", () => {
  it.each([
    ["forbidden", false],
    ["no_session", false],
    ["invalid", false],
    ["db", true],
    ["io", true],
    ["unknown", true],
    ["approval_required", true],
  ])("a %s failure is retried: %s", (code, retried) => {
    expect(shouldRetry(0, new CommandError(code, "x"))).toBe(retried);
    expect(shouldRetry(1, new CommandError(code, "x"))).toBe(false);
  });

  it("retries other errors once", () => {
    expect(shouldRetry(0, new Error("boom"))).toBe(true);
    expect(shouldRetry(1, new Error("boom"))).toBe(false);
  });

  async function callsUntilFailed(code: string) {
    const qc = makeQueryClient();
    qc.setDefaultOptions({ queries: { ...qc.getDefaultOptions().queries, retryDelay: 0 } });
    const fn = vi.fn().mockRejectedValue(new CommandError(code, "x"));
    await qc.fetchQuery({ queryKey: ["t", code], queryFn: fn }).catch(() => {});
    return fn.mock.calls.length;
  }

  it("shows a forbidden query as failed after one call and a database error after two", async () => {
    expect(await callsUntilFailed("forbidden")).toBe(1);
    expect(await callsUntilFailed("db")).toBe(2);
  });

  it("shares an answer while it is fresh and calls again once 10 seconds have passed", async () => {
    vi.useFakeTimers();
    try {
      const qc = makeQueryClient();
      const fn = vi.fn().mockResolvedValue({ a: "1" });
      const read = () => qc.fetchQuery({ queryKey: ["settings"], queryFn: fn });
      const calls: number[] = [];
      for (const wait of [0, 9_999, 2]) {
        vi.advanceTimersByTime(wait);
        await read();
        calls.push(fn.mock.calls.length);
      }
      expect(calls).toEqual([1, 1, 2]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("still calls the program while the computer is offline", async () => {
    onlineManager.setOnline(false);
    try {
      const qc = makeQueryClient();
      const fn = vi.fn().mockResolvedValue("answer");
      await expect(qc.fetchQuery({ queryKey: ["dashboard"], queryFn: fn })).resolves.toBe("answer");
      await expect(new MutationObserver(qc, { mutationFn: fn }).mutate(undefined)).resolves.toBe("answer");
      // The retry does not wait for the network either.
      const failing = vi.fn().mockRejectedValue(new CommandError("db", "x"));
      await expect(qc.fetchQuery({ queryKey: ["cloud"], queryFn: failing, retryDelay: 0 })).rejects.toThrow("x");
      expect(failing).toHaveBeenCalledTimes(2);
    } finally {
      onlineManager.setOnline(true);
    }
  });
});

describe("window focus", () => {
  it("refetches stale queries on screen when the window regains focus", async () => {
    const qc = makeQueryClient();
    qc.mount();
    const fn = vi.fn().mockResolvedValue(1);
    const observer = new QueryObserver(qc, { queryKey: ["users"], queryFn: fn, staleTime: 0 });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(fn).toHaveBeenCalledTimes(1));
    window.dispatchEvent(new Event("blur"));
    window.dispatchEvent(new Event("focus"));
    await vi.waitFor(() => expect(fn).toHaveBeenCalledTimes(2));
    stop();
    qc.unmount();
  });
});
