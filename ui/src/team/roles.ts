// The permission matrix's rules, free of React.
import type { Level, PermissionEntry, Role } from "../shared/types";

export const NEXT_LEVEL: Record<string, Level> = { allow: "approval", approval: "deny", deny: "allow" };

export function nextLevel(level: Level): Level {
  return NEXT_LEVEL[level] ?? "allow";
}

export type Pending = Map<string, Record<string, Level>>;

export function cellLevel(role: Role, key: string, pending: Pending): Level {
  if (role.name === "Owner") return "allow";
  return pending.get(role.id)?.[key] ?? role.permissions[key] ?? "deny";
}

/** True when the cell shows a level other than the one the role has stored. */
export function cellChanged(role: Role, key: string, pending: Pending): boolean {
  if (role.name === "Owner") return false;
  return cellLevel(role, key, pending) !== (role.permissions[key] ?? "deny");
}

/** Records the next level of one cell; roles keep the order they were first changed in. */
export function cycleCell(pending: Pending, role: Role, key: string): Pending {
  const next = new Map(pending);
  const changes = { ...(next.get(role.id) ?? {}) };
  changes[key] = nextLevel(cellLevel(role, key, pending));
  next.set(role.id, changes);
  return next;
}

/** Catalogue groups in the order they first appear, each with its entries. */
export function groupCatalogue(entries: PermissionEntry[]): [string, PermissionEntry[]][] {
  const out = new Map<string, PermissionEntry[]>();
  for (const e of entries) {
    if (!out.has(e.group)) out.set(e.group, []);
    out.get(e.group)!.push(e);
  }
  return [...out.entries()];
}

export const AUDIT_WARN = new Set(["controlled_sale", "allergy_override", "refund", "sale_cleared", "expense_delete", "restore"]);

export function auditStripe(action: string): "warn" | "info" | "line" {
  if (AUDIT_WARN.has(action)) return "warn";
  if (action === "price_change") return "info";
  return "line";
}

/** The PIN length staff PINs must have. */
export function pinLengthOf(status: { pinLength?: number } | null): number {
  return status?.pinLength ?? 4;
}

export function staffCanSave(f: { name: string; roleId: string; pin: string }, isNew: boolean, n: number): boolean {
  if (f.name.trim() === "" || f.roleId === "") return false;
  return f.pin.length === n || (!isNew && f.pin === "");
}
