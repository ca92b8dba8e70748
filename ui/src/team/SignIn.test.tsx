import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "../shared/channel";
import { makeQueryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import type { SetupStatus } from "../shared/types";
import { SignIn } from "./SignIn";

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
});
afterEach(() => {
  cleanup();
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
});
