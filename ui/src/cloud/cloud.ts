// Cloud sync as the interface sees it: the status record, the five sync
// states with their labels, and the join wizard's rules.
import { formatCount, plural } from "../shared/format";

export interface CloudStatus {
  connected: boolean;
  email: string | null;
  businessName: string | null;
  branchName: string | null;
  prefix: string | null;
  pending: number;
  conflicts: number;
  lastSync: string | null;
  lastPull: string | null;
  lastError: string | null;
  lastBackup: string | null;
  portalUrl: string;
}

export interface Conflict {
  tbl: string;
  rowKey: string;
  error: string;
  createdAt: string;
}

export const cloudKeys = { status: ["cloud"] as const, conflicts: ["cloud", "conflicts"] as const };

export type SyncState = "local" | "offline" | "issue" | "syncing" | "synced";

export const STATE_LABEL: Record<SyncState, string> = {
  local: "Saved on this PC",
  offline: "Offline",
  issue: "Sync issue",
  syncing: "Syncing",
  synced: "Synced",
};

export function syncState(status: CloudStatus | undefined | null, online: boolean): SyncState {
  if (!status || !status.connected) return "local";
  if (!online || (status.lastError ?? "").startsWith("No internet")) return "offline";
  if (status.lastError) return "issue";
  return status.pending > 0 ? "syncing" : "synced";
}

export function changes(n: number): string {
  return plural(n, "change");
}

/** The badge's " · 3 waiting" suffix: offline and syncing only. */
export function waitingSuffix(state: SyncState, pending: number): string {
  return (state === "offline" || state === "syncing") && pending > 0 ? ` · ${formatCount(pending)} waiting` : "";
}

export const CONNECT_OFFLINE = "Connecting needs the internet. Everything else works offline.";

export function mayConnect(email: string, password: string, online: boolean): boolean {
  return email.includes("@") && password.length >= 8 && online;
}

export function tableName(tbl: string): string {
  return tbl.replaceAll("_", " ");
}

// The join wizard.
export interface FoundBranch {
  id: string;
  name: string;
}
export interface FoundShop {
  id: string;
  name: string;
  vertical: string;
  branches: FoundBranch[];
  computers: number;
}

export const NEW_BRANCH = "new";
export const JOIN_STEPS = ["Owner sign-in", "Branch and computer", "Download"];

export interface JoinForm {
  email: string;
  password: string;
  business: string;
  branch: string;
  newBranch: string;
  computerName: string;
}

export const EMPTY_JOIN: JoinForm = { email: "", password: "", business: "", branch: "", newBranch: "", computerName: "" };

export function firstBranch(shop: FoundShop | undefined): string {
  return shop?.branches[0]?.id ?? NEW_BRANCH;
}

/** After a search: the first business, its first branch and the proposed computer name. */
export function afterFind(form: JoinForm, shops: FoundShop[]): JoinForm {
  const shop = shops[0];
  return { ...form, business: shop.id, branch: firstBranch(shop), computerName: `Counter ${shop.computers + 1}` };
}

export function mayFind(form: JoinForm, online: boolean): boolean {
  return form.email.includes("@") && form.password.length >= 8 && online;
}

export function mayJoin(form: JoinForm): boolean {
  if (form.computerName.trim() === "") return false;
  return form.branch !== NEW_BRANCH || form.newBranch.trim() !== "";
}

/** What `join_shop` takes: the shop, the branch (null makes a new one by name) and this computer's name. */
export interface JoinShopInput {
  businessId: string;
  branchId: string | null;
  branchName: string;
  deviceName: string;
}

export function joinInput(form: JoinForm, shops: FoundShop[]): JoinShopInput {
  const shop = shops.find((s) => s.id === form.business);
  const isNew = form.branch === NEW_BRANCH;
  const branch = shop?.branches.find((b) => b.id === form.branch);
  return {
    businessId: form.business,
    branchId: isNew ? null : form.branch,
    branchName: isNew ? form.newBranch.trim() : branch?.name ?? "",
    deviceName: form.computerName.trim(),
  };
}

export const NO_SHOP_TEXT = "This account has no shop yet. Set up the first computer, connect it in Settings › Sync & cloud, then come back.";
