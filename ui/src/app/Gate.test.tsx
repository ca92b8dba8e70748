import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "../shared/channel";
import { makeQueryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import { Gate, OUTSIDE_TEXT } from "./Gate";

const initial = useAppStore.getState();
const fetchMock = vi.fn();

function mount() {
  return render(
    <QueryClientProvider client={makeQueryClient()}>
      <Gate />
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  useAppStore.setState(initial, true);
  vi.stubGlobal("fetch", fetchMock);
  fetchMock.mockReset();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setKeyForTests(null);
});

const reply = (status: number, body: unknown) => Promise.resolve(new Response(JSON.stringify(body), { status }));

describe("start-up gate", () => {
  it("outside the program shows the start panel at once and calls nothing", () => {
    mount();
    expect(screen.getByText("Tillane couldn't start")).toBeTruthy();
    expect(screen.getByText(OUTSIDE_TEXT)).toBeTruthy();
    expect(OUTSIDE_TEXT.startsWith("Tillane runs as a Linux desktop app.")).toBe(true);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("shows a failing start-up call's message without its tag", async () => {
    setKeyForTests("k");
    fetchMock.mockImplementation(() => reply(400, { code: "db", message: "DB_LOCKED:Database error: database is locked" }));
    mount();
    await act(async () => {});
    expect(screen.getByText("Tillane couldn't start")).toBeTruthy();
    expect(screen.getByText("Database error: database is locked")).toBeTruthy();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("asks for the set-up status, then the session, and shows the wizard on a new computer", async () => {
    setKeyForTests("k");
    fetchMock.mockImplementation((url: string) =>
      url.endsWith("/setup_status")
        ? reply(200, { initialized: false, businessName: null, branchName: null, vertical: null, deviceId: "d", pinLength: 4 })
        : reply(200, null),
    );
    mount();
    await act(async () => {});
    expect(fetchMock.mock.calls.map((c) => c[0])).toEqual(["/ipc/setup_status", "/ipc/current_session"]);
    expect(screen.getByRole("heading", { name: "What kind of shop is this?" })).toBeTruthy();
  });

  it("goes straight to the layout when the program still holds a session", async () => {
    setKeyForTests("k");
    const session = { userId: "o", name: "Ayesha Khan", roleId: "r", roleName: "Owner", perms: {}, shiftId: "s1" };
    fetchMock.mockImplementation((url: string) =>
      url.endsWith("/setup_status")
        ? reply(200, { initialized: true, businessName: "Shifa", branchName: "Gulberg", vertical: "pharmacy", deviceId: "d", pinLength: 4 })
        : url.endsWith("/current_session")
          ? reply(200, session)
          : reply(200, null),
    );
    mount();
    await act(async () => {});
    expect(screen.getByRole("button", { name: "Ayesha Khan" })).toBeTruthy();
    expect(screen.getByRole("button", { name: /Team & access/ })).toBeTruthy();
  });
});
