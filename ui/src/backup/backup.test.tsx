// The backup section: what each role is offered, copies on demand, restoring
// and the protected copy, against a stand-in command channel.
import { QueryClientProvider } from "@tanstack/react-query";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setKeyForTests } from "../shared/channel";
import { queryClient } from "../shared/queryClient";
import { useAppStore } from "../shared/store";
import { signIn, stubCommands, type Call } from "../shared/testSupport";
import { SettingsScreen } from "../shared/settings/SettingsScreen";
import { backupSettings } from "./BackupSection";
import { badgeKind, looksProtected, mayRestore, suggestedName, type BackupFile } from "./backup";

const initial = useAppStore.getState();
const toasts = () => useAppStore.getState().toasts.map((t) => [t.kind, t.message]);
const sent = (calls: Call[], name: string) => calls.filter((c) => c.name === name).map((c) => c.body);
const mount = () => render(<QueryClientProvider client={queryClient}><SettingsScreen sections={[backupSettings]} section="backup" /></QueryClientProvider>);
const file = (i: number, hoursAgo = i): BackupFile => ({
  path: `/data/backups/tillane-${i}.db`, name: `tillane-${i}.db`, size: 2048 * (i + 1), modified: new Date(Date.now() - hoursAgo * 3_600_000).toISOString(),
});

beforeEach(() => {
  useAppStore.setState({ ...initial, toasts: [] }, true);
  queryClient.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  setKeyForTests(null);
});

describe("backup rules", () => {
  it("the badge is ok for a copy younger than 36 hours", () => {
    const now = Date.parse("2025-03-10T12:00:00.000Z");
    expect(badgeKind({ ...file(0), modified: "2025-03-09T01:00:00.000Z" }, now)).toBe("ok");
    expect(badgeKind({ ...file(0), modified: "2025-03-08T23:00:00.000Z" }, now)).toBe("warn");
    expect(badgeKind(undefined, now)).toBe("warn");
  });

  it.each([
    ["/m/shop.tillanebackup", true],
    ["/m/SHOP.TILLANEBACKUP", true],
    ["/m/shop.db", false],
    ["/m/shop.tillanebackup.db", false],
  ])("%s counts as protected: %s", (path, yes) => {
    expect(looksProtected(path)).toBe(yes);
  });

  it.each([
    ["123", "", false, false],
    ["1234", "", false, true],
    ["1234", "1234567", true, false],
    ["1234", "\u{1F511}\u{1F511}\u{1F511}\u{1F511}", true, true],
  ])("PIN %j, password %j, protected %s: restore allowed %s", (pin, pw, prot, ok) => {
    expect(mayRestore(pin, pw, prot)).toBe(ok);
  });

  it("the protected copy is named after the UTC date", () => {
    expect(suggestedName(new Date("2025-03-09T23:30:00.000Z"))).toBe("tillane-2025-03-09.tillanebackup");
  });
});

describe("backup section", () => {
  it("a cashier can only back up now; the new copy shows at once", async () => {
    signIn({ sell: "allow" }, "Cashier");
    let files: BackupFile[] = [];
    const calls = stubCommands({
      get_settings: () => ({}),
      backup_status: () => ({ dir: "/data/backups", files, dbSize: 5120 }),
      backup_now: () => {
        files = [file(0, 0)];
        return files[0];
      },
    });
    mount();
    await screen.findByText("No backups in this folder yet.");
    expect(screen.getByText("No backup yet")).toBeTruthy();
    expect(screen.getByText("Database 5 KB")).toBeTruthy();
    for (const name of [/Save a protected copy/, /Restore from a backup/, /Change/]) expect(screen.queryByRole("button", { name })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /Back up now/ }));
    await screen.findByText("tillane-0.db");
    expect(toasts()).toContainEqual(["ok", "Backup saved and checked · 2 KB"]);
    expect(screen.getByText("Last backup Just now")).toBeTruthy();
    expect(sent(calls, "backup_now")).toHaveLength(1);
  });

  it("the owner sees the 15 newest of 30 copies and a folder change waits for saving", async () => {
    signIn({}, "Owner");
    let stored: Record<string, string> = {};
    const calls = stubCommands({
      get_settings: () => stored,
      setup_status: () => ({ initialized: true }),
      backup_status: () => ({ dir: "/data/backups", files: Array.from({ length: 30 }, (_, i) => file(i)), dbSize: 1 }),
      "/shell/dialog/open": () => "/media/usb/backups",
      update_settings: (b) => {
        stored = { ...stored, ...(b.values as Record<string, string>) };
        return null;
      },
    });
    mount();
    await screen.findByText("tillane-14.db");
    expect(screen.queryByText("tillane-15.db")).toBeNull();
    expect(screen.getAllByRole("button", { name: "Restore" })).toHaveLength(15);
    expect(screen.getByText("/data/backups")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Change/ }));
    await screen.findByText("/media/usb/backups");
    expect(sent(calls, "/shell/dialog/open")[0]).toMatchObject({ directory: true, title: "Choose a folder for backups" });
    expect(toasts()).toContainEqual(["info", "Folder chosen. Save changes to use it."]);
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(stored["backup.dir"]).toBe("/media/usb/backups"));
    // Second write: back to the default folder.
    fireEvent.click(await screen.findByRole("button", { name: "Use default" }));
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(sent(calls, "update_settings")).toEqual([{ values: { "backup.dir": "/media/usb/backups" } }, { values: { "backup.dir": "" } }]));
    await screen.findByText("/data/backups");
  });

  it("a restore asks for the password when the file turns out protected, then clears everything and signs out", async () => {
    signIn({}, "Owner");
    useAppStore.setState({ status: null });
    queryClient.setQueryData(["products", "x"], { stale: true });
    const calls = stubCommands({
      get_settings: () => ({}),
      backup_status: () => ({ dir: "/data/backups", files: [file(1)], dbSize: 1 }),
      "/shell/dialog/open": () => "/media/usb/shop-copy",
      restore_backup: (b) => {
        if (!b.password) throw { code: "invalid", message: "PASSWORD_NEEDED:This backup is protected. Enter its password." };
        return null;
      },
      setup_status: () => ({ initialized: true, businessName: "Restored shop" }),
    });
    mount();
    fireEvent.click(await screen.findByRole("button", { name: /Restore from a backup/ }));
    const dialog = await screen.findByRole("dialog", { name: "Restore this backup?" });
    expect(within(dialog).queryByLabelText("Backup password")).toBeNull();
    const pin = within(dialog).getByLabelText("Your PIN") as HTMLInputElement;
    fireEvent.change(pin, { target: { value: "12ab3456789" } });
    expect(pin.value).toBe("123456");
    fireEvent.click(within(dialog).getByRole("button", { name: "Restore" }));
    await within(dialog).findByLabelText("Backup password");
    expect(toasts()).toContainEqual(["err", "This backup is protected. Enter its password."]);
    expect(useAppStore.getState().session).not.toBeNull();
    const restore = within(dialog).getByRole("button", { name: "Restore" }) as HTMLButtonElement;
    expect(restore.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Backup password"), { target: { value: "long enough" } });
    fireEvent.click(restore);
    await waitFor(() => expect(useAppStore.getState().session).toBeNull());
    expect(sent(calls, "restore_backup")).toEqual([
      { path: "/media/usb/shop-copy", pin: "123456", password: null },
      { path: "/media/usb/shop-copy", pin: "123456", password: "long enough" },
    ]);
    expect(queryClient.getQueryData(["products", "x"])).toBeUndefined();
    expect(useAppStore.getState().status?.businessName).toBe("Restored shop");
    expect(toasts()).toContainEqual(["ok", "Backup restored. Sign in again."]);
  });

  it("a protected copy needs matching passwords of 8 or more and goes where the save dialog says", async () => {
    signIn({ settings: "allow" }, "Manager");
    let chosen: string | null = null;
    const calls = stubCommands({
      get_settings: () => ({}),
      backup_status: () => ({ dir: "/d", files: [], dbSize: 1 }),
      "/shell/dialog/save": () => chosen,
      backup_export: () => null,
    });
    mount();
    fireEvent.click(await screen.findByRole("button", { name: /Save a protected copy/ }));
    const dialog = await screen.findByRole("dialog", { name: "Save a protected copy" });
    const go = within(dialog).getByRole("button", { name: "Choose where to save" }) as HTMLButtonElement;
    fireEvent.change(within(dialog).getByLabelText("Backup password"), { target: { value: "correct horse" } });
    fireEvent.change(within(dialog).getByLabelText("Repeat password"), { target: { value: "correct hors" } });
    expect(within(dialog).getByText("The passwords don't match.")).toBeTruthy();
    expect(go.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Repeat password"), { target: { value: "correct horse" } });
    expect(go.disabled).toBe(false);
    fireEvent.click(go);
    await waitFor(() => expect(sent(calls, "/shell/dialog/save")).toHaveLength(1));
    expect(sent(calls, "backup_export")).toEqual([]);
    chosen = "/media/usb/shop.tillanebackup";
    fireEvent.click(go);
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Save a protected copy" })).toBeNull());
    expect(sent(calls, "backup_export")).toEqual([{ path: "/media/usb/shop.tillanebackup", password: "correct horse" }]);
    expect(sent(calls, "/shell/dialog/save")[0]).toMatchObject({ filters: [{ name: "Protected Tillane backup", extensions: ["tillanebackup"] }] });
  });
});
