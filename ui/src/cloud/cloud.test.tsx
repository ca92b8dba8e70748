// Cloud sync in the interface: the sync states, the badge, the settings
// section's connect and disconnect, the conflicts dialog and the join wizard,
// against a stand-in command channel.
import { QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "../shared/channel";
import { queryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import { signIn, stubCommands } from "../shared/testSupport";
import { afterFind, EMPTY_JOIN, joinInput, mayJoin, NEW_BRANCH, syncState, waitingSuffix, changes, type CloudStatus, type FoundShop } from "./cloud";
import { CloudSection } from "./CloudSection";
import { JoinShop } from "./JoinShop";
import { SyncBadge } from "./SyncBadge";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const mount = (node: React.ReactNode) => render(<QueryClientProvider client={queryClient}>{node}</QueryClientProvider>);

const NOT_CONNECTED: CloudStatus = {
  connected: false, email: null, businessName: null, branchName: "Gulberg", prefix: "G1-", pending: 4, conflicts: 0,
  lastSync: null, lastPull: null, lastError: null, lastBackup: null, portalUrl: "https://portal.test",
};
const CONNECTED: CloudStatus = { ...NOT_CONNECTED, connected: true, email: "sana@shifa.pk", businessName: "Shifa Pharmacy", pending: 0 };

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [], online: true }, true);
  queryClient.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setKeyForTests(null);
});

describe("sync state", () => {
  it.each([
    ["no status", undefined, true, "local"],
    ["not connected with rows queued", NOT_CONNECTED, true, "local"],
    ["browser offline", { ...CONNECTED, pending: 3 }, false, "offline"],
    ["no internet from the worker", { ...CONNECTED, lastError: "No internet connection. Changes are kept" }, true, "offline"],
    ["another error", { ...CONNECTED, lastError: "Cloud error 500: boom" }, true, "issue"],
    ["rows waiting", { ...CONNECTED, pending: 2 }, true, "syncing"],
    ["nothing waiting", CONNECTED, true, "synced"],
  ] as const)("%s gives %s", (_what, status, online, state) => {
    expect(syncState(status as CloudStatus | undefined, online)).toBe(state);
  });

  it("the waiting suffix only while offline or syncing", () => {
    expect(waitingSuffix("offline", 3)).toBe(" · 3 waiting");
    expect(waitingSuffix("syncing", 1200)).toBe(" · 1,200 waiting");
    expect(waitingSuffix("local", 3)).toBe("");
    expect(waitingSuffix("issue", 3)).toBe("");
    expect(changes(1)).toBe("1 change");
    expect(changes(2)).toBe("2 changes");
  });
});

describe("join rules", () => {
  const shops: FoundShop[] = [
    { id: "b1", name: "Shifa", vertical: "pharmacy", branches: [{ id: "g", name: "Gulberg" }], computers: 1 },
    { id: "b2", name: "Empty", vertical: "pharmacy", branches: [], computers: 3 },
  ];
  it("proposes the first branch and the next counter", () => {
    const f = afterFind(EMPTY_JOIN, shops);
    expect(f).toMatchObject({ business: "b1", branch: "g", computerName: "Counter 2" });
    expect(afterFind(EMPTY_JOIN, [shops[1]]).branch).toBe(NEW_BRANCH);
  });
  it("needs a computer name, and a name for a new branch", () => {
    const f = afterFind(EMPTY_JOIN, shops);
    expect(mayJoin(f)).toBe(true);
    expect(mayJoin({ ...f, computerName: "  " })).toBe(false);
    expect(mayJoin({ ...f, branch: NEW_BRANCH, newBranch: " " })).toBe(false);
    expect(mayJoin({ ...f, branch: NEW_BRANCH, newBranch: "DHA" })).toBe(true);
  });
  it("sends the branch by id, or null with the typed name for a new one", () => {
    const f = { ...afterFind(EMPTY_JOIN, shops), computerName: " Counter 2 " };
    expect(joinInput(f, shops)).toEqual({ businessId: "b1", branchId: "g", branchName: "Gulberg", deviceName: "Counter 2" });
    expect(joinInput({ ...f, branch: NEW_BRANCH, newBranch: " DHA " }, shops)).toEqual({ businessId: "b1", branchId: null, branchName: "DHA", deviceName: "Counter 2" });
  });
});

describe("sync badge", () => {
  it("offline with changes waiting, and its popover", async () => {
    signIn({}, "Cashier");
    useAppStore.setState({ online: false });
    stubCommands({ cloud_status: () => ({ ...CONNECTED, pending: 3 }) });
    mount(<SyncBadge />);
    const badge = await screen.findByText("Offline · 3 waiting");
    fireEvent.click(badge);
    expect(await screen.findByText("Working offline")).toBeTruthy();
    expect(screen.getByText("sana@shifa.pk")).toBeTruthy();
    expect(screen.getByText("Sync settings")).toBeTruthy();
  });

  it("not connected: saved here, no waiting suffix, and the way to backups", async () => {
    signIn({}, "Owner");
    stubCommands({ cloud_status: () => NOT_CONNECTED });
    mount(<SyncBadge />);
    const badge = await screen.findByText("Saved on this PC");
    fireEvent.click(badge);
    fireEvent.click(await screen.findByText("Backup & restore"));
    expect(useAppStore.getState().route).toMatchObject({ name: "settings", params: { section: "backup" } });
  });
});

describe("sync and cloud section", () => {
  it("connects, shows the connected view, then disconnects back to the form", async () => {
    signIn({ settings: "allow" }, "Owner");
    let status: CloudStatus = NOT_CONNECTED;
    const calls = stubCommands({
      cloud_status: () => status,
      cloud_connect: () => {
        status = { ...CONNECTED, pending: 12 };
        return status;
      },
      cloud_disconnect: () => {
        status = NOT_CONNECTED;
        return null;
      },
    });
    mount(<CloudSection />);
    const button = (await screen.findByText("Connect this computer")).closest("button")!;
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "sana@shifa.pk" } });
    const pw = screen.getByLabelText("Password") as HTMLInputElement;
    fireEvent.change(pw, { target: { value: "seven77" } });
    expect(button.disabled).toBe(true);
    // Enter starts connecting whatever the button says.
    fireEvent.keyDown(pw, { key: "Enter" });
    await screen.findByText("Uploading 12");
    expect(calls.filter((c) => c.name === "cloud_connect").map((c) => c.body)).toEqual([{ email: "sana@shifa.pk", password: "seven77", createAccount: true }]);
    expect(toasts()).toContainEqual(["ok", "Connected. Your shop data is uploading now."]);
    expect(screen.getByText("12 changes")).toBeTruthy();
    expect(screen.getByText("Not yet")).toBeTruthy();
    fireEvent.click(screen.getByText("Disconnect"));
    const dialogButtons = await screen.findAllByText("Disconnect");
    fireEvent.click(dialogButtons[dialogButtons.length - 1]);
    await screen.findByText("Not connected");
    expect(toasts()).toContainEqual(["ok", "This computer is no longer uploading. Everything on it is unchanged."]);
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("");
  });

  it("a refused connect keeps the form and shows the message", async () => {
    signIn({ settings: "allow" }, "Owner");
    stubCommands({
      cloud_status: () => NOT_CONNECTED,
      cloud_connect: () => {
        throw { code: "invalid", message: "The email or password is wrong." };
      },
    });
    mount(<CloudSection />);
    await screen.findByText("Connect this computer");
    fireEvent.click(screen.getByText("I already have an account"));
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "sana@shifa.pk" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "wrong password" } });
    fireEvent.click(screen.getByText("Connect this computer"));
    await waitFor(() => expect(toasts()).toContainEqual(["err", "The email or password is wrong."]));
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("wrong password");
  });

  it("a manager sees the state without connect or disconnect; conflicts list on demand", async () => {
    signIn({ settings: "allow" }, "Manager");
    stubCommands({
      cloud_status: () => ({ ...CONNECTED, conflicts: 1, lastError: "Cloud error 500: boom" }),
      cloud_conflicts: () => [{ tbl: "product_units", rowKey: "k", error: "UNIQUE constraint failed", createdAt: "2026-01-02T10:00:00.000Z" }],
    });
    mount(<CloudSection />);
    expect(await screen.findByText("Upload paused")).toBeTruthy();
    expect(screen.queryByText("Disconnect")).toBeNull();
    expect(screen.getByText("Cloud error 500: boom")).toBeTruthy();
    expect(screen.getByText(/^1 change from other computers/)).toBeTruthy();
    fireEvent.click(screen.getByText("Show"));
    expect(await screen.findByText("product units")).toBeTruthy();
    expect(screen.getByText("UNIQUE constraint failed")).toBeTruthy();
  });

  it.each([
    ["a portal address", "https://portal.test", true],
    ["no portal address configured", "", false],
  ])("connected with %s: the owner portal button follows it", async (_, portalUrl, shown) => {
    signIn({ settings: "allow" }, "Manager");
    stubCommands({ cloud_status: () => ({ ...CONNECTED, portalUrl }) });
    mount(<CloudSection />);
    expect(await screen.findByText("Sync now")).toBeTruthy();
    expect(screen.queryByText("Open owner portal") !== null).toBe(shown);
  });

  it("not connected and not the owner: the owner-only callout", async () => {
    signIn({ settings: "allow" }, "Manager");
    stubCommands({ cloud_status: () => NOT_CONNECTED });
    mount(<CloudSection />);
    expect(await screen.findByText("Only the owner can connect this computer to the cloud.")).toBeTruthy();
    expect(screen.queryByText("Connect this computer")).toBeNull();
  });
});

describe("join wizard", () => {
  const shops: FoundShop[] = [
    { id: "b1", name: "Shifa Pharmacy", vertical: "pharmacy", branches: [{ id: "g", name: "Gulberg" }], computers: 1 },
    { id: "b2", name: "Second Shop", vertical: "pharmacy", branches: [], computers: 4 },
  ];
  const signInStep = () => {
    fireEvent.change(screen.getByLabelText("Owner email"), { target: { value: "sana@shifa.pk" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "correct horse" } });
    fireEvent.click(screen.getByText("Continue"));
  };

  it("an account without a shop stays on the first step", async () => {
    stubCommands({ join_find_shops: () => [] });
    mount(<JoinShop onBack={() => {}} />);
    signInStep();
    await waitFor(() => expect(toasts()[0]?.[0]).toBe("info"));
    expect(screen.getByText("Join an existing shop")).toBeTruthy();
  });

  it("offline: the notice and a disabled button, but Enter still asks", async () => {
    useAppStore.setState({ online: false });
    const calls = stubCommands({ join_find_shops: () => { throw { code: "invalid", message: "No internet connection. Changes are kept on this computer and upload when it returns." }; } });
    mount(<JoinShop onBack={() => {}} />);
    expect(screen.getByText("Joining needs the internet. After that this computer works offline like the first one.")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Owner email"), { target: { value: "sana@shifa.pk" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "correct horse" } });
    expect((screen.getByText("Continue").closest("button") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByLabelText("Password"), { key: "Enter" });
    await waitFor(() => expect(toasts()[0]?.[0]).toBe("err"));
    expect(calls.map((c) => c.name)).toEqual(["join_find_shops"]);
  });

  it("chooses a branch, fails once, retries and becomes set up", async () => {
    let fail = true;
    const calls = stubCommands({
      join_find_shops: () => shops,
      join_shop: () => {
        if (fail) {
          fail = false;
          throw { code: "invalid", message: "No staff came down from the cloud yet." };
        }
        return null;
      },
      setup_status: () => ({ initialized: true, businessName: "Shifa Pharmacy", branchName: "Gulberg", vertical: "pharmacy", deviceId: "d", pinLength: 4, joining: false }),
    });
    mount(<JoinShop onBack={() => {}} />);
    signInStep();
    await screen.findByText("Where is this computer?");
    expect((screen.getByLabelText("Name for this computer") as HTMLInputElement).value).toBe("Counter 2");
    // Switching the business resets the branch but keeps the proposed name.
    fireEvent.change(screen.getByLabelText("Business"), { target: { value: "b2" } });
    expect(screen.getByLabelText("New branch name")).toBeTruthy();
    expect((screen.getByLabelText("Name for this computer") as HTMLInputElement).value).toBe("Counter 2");
    fireEvent.change(screen.getByLabelText("Business"), { target: { value: "b1" } });
    fireEvent.click(screen.getByText("Join and download"));
    await waitFor(() => expect(toasts()).toContainEqual(["err", "No staff came down from the cloud yet."]));
    expect(await screen.findByText("Where is this computer?")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Join and download")));
    await waitFor(() => expect(useAppStore.getState().status?.initialized).toBe(true));
    expect(toasts()).toContainEqual(["ok", "This computer is now part of Shifa Pharmacy. Sign in with your PIN."]);
    const joins = calls.filter((c) => c.name === "join_shop").map((c) => c.body);
    expect(joins).toEqual([
      { input: { businessId: "b1", branchId: "g", branchName: "Gulberg", deviceName: "Counter 2" } },
      { input: { businessId: "b1", branchId: "g", branchName: "Gulberg", deviceName: "Counter 2" } },
    ]);
    expect(calls.filter((c) => c.name === "join_find_shops")).toHaveLength(1);
  });
});
