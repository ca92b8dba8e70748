import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "../shared/channel";
import { makeQueryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import type { SetupStatus } from "../shared/types";
import { SignIn } from "./SignIn";
import { clearLockouts } from "./signIn";

const initial = useAppStore.getState();
const STATUS: SetupStatus = { initialized: true, businessName: "Shifa", branchName: "Gulberg", vertical: "pharmacy", deviceId: "d", pinLength: 4 };
const BILAL = { id: "u-b", name: "Bilal Ahmed", roleName: "Cashier" };
const calls: { name: string; body: Record<string, unknown> }[] = [];

function mount(users: unknown[], login: (body: Record<string, unknown>) => [number, unknown]) {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const name = url.replace("/ipc/", "");
      const body = JSON.parse(String(init.body)) as Record<string, unknown>;
      calls.push({ name, body });
      const [status, value] = name === "login" ? login(body) : [200, users];
      return new Response(JSON.stringify(value), { status });
    }),
  );
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <SignIn />
    </QueryClientProvider>,
  );
}

const filled = () => document.querySelectorAll(".pin-box.filled").length;
const press = (d: string) => fireEvent.click(screen.getByRole("button", { name: d }));

beforeEach(() => {
  useAppStore.setState({ ...initial, status: STATUS }, true);
  setKeyForTests("k");
  calls.length = 0;
  clearLockouts();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setKeyForTests(null);
});

describe("sign-in screen", () => {
  it("opens the pad at once for the only user and signs in on the sixth digit of a six-digit PIN", async () => {
    useAppStore.setState({ status: { ...STATUS, pinLength: 6 } });
    const session = { userId: "u-b", name: "Bilal Ahmed", roleId: "r", roleName: "Cashier", perms: { sell: "allow" }, shiftId: null };
    mount([BILAL], () => [200, session]);
    await screen.findByText("Cashier · enter your PIN");
    expect(document.querySelectorAll(".pin-box")).toHaveLength(6);
    for (const d of "12345") press(d);
    expect(calls.some((c) => c.name === "login")).toBe(false);
    await act(async () => press("6"));
    expect(calls.find((c) => c.name === "login")?.body).toEqual({ userId: "u-b", pin: "123456" });
    expect(useAppStore.getState().session?.userId).toBe("u-b");
  });

  it.each([
    ["the Switch key", () => press("Switch")],
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
  ])("%s clears the digits and the error, also with a single user", async (_name, doSwitch) => {
    mount([BILAL], () => [400, { code: "invalid", message: "Wrong PIN. 4 tries left before a one-minute wait." }]);
    await screen.findByText("Cashier · enter your PIN");
    for (const d of "00") press(d);
    await act(async () => {
      for (const d of "00") press(d);
    });
    expect(await screen.findByText("Wrong PIN. 4 tries left before a one-minute wait.")).toBeTruthy();
    expect(filled()).toBe(0);
    fireEvent.keyDown(window, { key: "7" });
    expect(filled()).toBe(1);
    expect(screen.getByRole("alert").textContent).toBe("");
    fireEvent.keyDown(window, { key: "8" });
    act(() => doSwitch());
    expect(filled()).toBe(0);
    expect(screen.getByRole("img", { name: "0 digits entered" })).toBeTruthy();
  });

  const digitKeys = () => ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Delete"].map((n) => screen.getByRole("button", { name: n }) as HTMLButtonElement);

  it.each([
    ["the fifth wrong PIN", "Wrong PIN. Wait one minute before trying again.", 60, "Wrong PIN. Wait one minute before trying again.Try again in 60 seconds.", "Try again in 45 seconds."],
    ["a PIN typed while locked", "Too many wrong PINs. Try again in 42 seconds.", 42, "Too many wrong PINs. Try again in 42 seconds.", "Too many wrong PINs. Try again in 27 seconds."],
  ])("after %s the keypad waits out the lock-out and counts down", async (_name, message, wait, first, later) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    mount([BILAL, { id: "u-a", name: "Ayesha Khan", roleName: "Owner" }], () => [400, { code: "invalid", message }]);
    fireEvent.click(await screen.findByRole("button", { name: /Bilal Ahmed/ }));
    await screen.findByText("Cashier · enter your PIN");
    await act(async () => {
      for (const d of "0000") press(d);
    });
    await vi.waitFor(() => expect(screen.getByRole("alert").textContent).toBe(first));
    expect(digitKeys().every((k) => k.disabled)).toBe(true);
    expect((screen.getByRole("button", { name: "Switch" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.keyDown(window, { key: "5" });
    press("5");
    expect(filled()).toBe(0);

    await act(async () => vi.advanceTimersByTime(15_000));
    expect(screen.getByRole("alert").textContent).toContain(later);
    // Leaving the pad and coming back keeps the wait.
    act(() => press("Switch"));
    fireEvent.click(await screen.findByRole("button", { name: /Bilal Ahmed/ }));
    expect(digitKeys().every((k) => k.disabled)).toBe(true);
    expect(screen.getByRole("alert").textContent).toContain(later);

    await act(async () => vi.advanceTimersByTime((wait - 15) * 1000));
    expect(digitKeys().some((k) => k.disabled)).toBe(false);
    expect(screen.getByRole("alert").textContent).toBe("");
    fireEvent.keyDown(window, { key: "5" });
    expect(filled()).toBe(1);
    expect(calls.filter((c) => c.name === "login")).toHaveLength(1);
  });
});
