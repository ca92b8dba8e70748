// The palette's actions, recent picks and list building, kept free of React.
import { readStored, writeStored } from "../../shared/storage";
import type { Params } from "../../shared/store";

export interface PaletteAction {
  key: string;
  title: string;
  hint?: string;
  /** Permission needed; none means every signed-in person. */
  perm?: string;
  /** Left out for those who hold this permission (they have another way to the same thing). */
  unless?: string;
  route?: [string, Params?];
  run?: "lock" | "theme" | "expense";
}

export const ACTIONS: PaletteAction[] = [
  { key: "c-sale", title: "New sale", hint: "F1", perm: "sell", route: ["pos"] },
  { key: "c-recv", title: "Receive stock", perm: "receive_purchases", route: ["receive"] },
  { key: "c-med", title: "Add product", perm: "edit_products", route: ["product-edit"] },
  { key: "c-rx", title: "New prescription", perm: "sell", route: ["rx-edit"] },
  { key: "c-cust", title: "Add customer", perm: "sell", route: ["customers", { new: "1" }] },
  { key: "c-exp", title: "Add expense", perm: "expenses", route: ["expenses", { new: "1" }] },
  { key: "c-exp-cash", title: "Add expense", perm: "sell", unless: "expenses", run: "expense" },
  { key: "c-ret", title: "Return items", hint: "F7", perm: "sell", route: ["pos", { action: "return" }] },
  { key: "c-reorder", title: "Reorder low stock", perm: "receive_purchases", route: ["reorder"] },
  { key: "c-backup", title: "Back up now", perm: "settings", route: ["settings", { section: "backup" }] },
  { key: "c-lock", title: "Lock screen", hint: "Ctrl L", run: "lock" },
  { key: "c-theme", title: "Switch light / dark", run: "theme" },
  { key: "g-home", title: "Go to Home", perm: "reports", route: ["home"] },
  { key: "g-inv", title: "Go to Inventory", route: ["inventory"] },
  { key: "g-exp", title: "Go to Expiry & batches", route: ["expiry"] },
  { key: "g-sales", title: "Go to Sales history", route: ["sales"] },
  { key: "g-rx", title: "Go to Prescriptions", route: ["rx"] },
  { key: "g-cust", title: "Go to Customers", route: ["customers"] },
  { key: "g-sup", title: "Go to Suppliers", perm: "suppliers", route: ["suppliers"] },
  { key: "g-rep", title: "Go to Reports", perm: "reports", route: ["reports"] },
  { key: "g-team", title: "Go to Team & access", perm: "manage_team", route: ["team"] },
  { key: "g-set", title: "Go to Settings", route: ["settings"] },
];

export function offeredActions(can: (key: string) => boolean): PaletteAction[] {
  return ACTIONS.filter((a) => (!a.perm || can(a.perm)) && !(a.unless && can(a.unless)));
}

/** The actions an empty box offers: the first nine the role allows. */
export function emptyBoxActions(actions: PaletteAction[]): PaletteAction[] {
  return actions.slice(0, 9);
}

/** Actions whose title holds the text (ignoring case), at most `max`. */
export function matchingActions(actions: PaletteAction[], text: string, max: number): PaletteAction[] {
  const t = text.toLowerCase();
  return actions.filter((a) => a.title.toLowerCase().includes(t)).slice(0, max);
}

export interface RecentPick {
  key: string;
  title: string;
  sub?: string;
  route: [string, Params];
}

export const RECENT_KEY = "tillane.palette.recent";

function isPick(v: unknown): v is RecentPick {
  if (typeof v !== "object" || v === null) return false;
  const p = v as Record<string, unknown>;
  const route = p.route;
  return (
    typeof p.key === "string" &&
    typeof p.title === "string" &&
    (p.sub === undefined || p.sub === null || typeof p.sub === "string") &&
    Array.isArray(route) &&
    typeof route[0] === "string" &&
    (route[1] === undefined || (typeof route[1] === "object" && route[1] !== null && !Array.isArray(route[1])))
  );
}

/** The stored picks; entries that are not picks are left out. */
export function readRecent(): RecentPick[] {
  const v = readStored<unknown>(RECENT_KEY, []);
  return Array.isArray(v) ? v.filter(isPick) : [];
}

export function recordPick(pick: RecentPick): void {
  const list = readRecent().filter((p) => p.key !== pick.key);
  writeStored(RECENT_KEY, [pick, ...list].slice(0, 5));
}
