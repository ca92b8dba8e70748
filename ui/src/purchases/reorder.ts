// The reorder screen's groups, quantities and what it sends.
import { plural, pluralWord } from "../shared/format";
import type { ReorderPick, ReorderSuggestion } from "./types";

export const NO_SUPPLIER = "No usual supplier";

export interface ReorderGroup {
  name: string;
  rows: ReorderSuggestion[];
}

/** Rows grouped by supplier name, in the order of each group's first row. */
export function reorderGroups(rows: ReorderSuggestion[]): ReorderGroup[] {
  const groups = new Map<string, ReorderSuggestion[]>();
  for (const r of rows) {
    const name = r.supplierName ?? NO_SUPPLIER;
    const g = groups.get(name);
    if (g) g.push(r);
    else groups.set(name, [r]);
  }
  return [...groups].map(([name, rs]) => ({ name, rows: rs }));
}

export function orderCount(groups: ReorderGroup[]): number {
  return groups.filter((g) => g.name !== NO_SUPPLIER).length;
}

export function createLabel(groups: ReorderGroup[]): string {
  return "Create " + plural(orderCount(groups), "draft order");
}

export function qtyOf(text: string | undefined): number {
  const n = parseInt(text ?? "", 10);
  return Number.isFinite(n) ? n : 0;
}

export function groupCost(g: ReorderGroup, qty: Record<string, string>): number {
  return g.rows.reduce((sum, r) => sum + qtyOf(qty[r.productId]) * r.lastCost, 0);
}

export interface Quantities {
  /** The text in each product's box. */
  qty: Record<string, string>;
  /** Products whose box the user has typed in. */
  typed: Set<string>;
}

/**
 * Quantities after the list is read again: a box the user typed in keeps its
 * text; every other box takes the new suggestion.
 */
export function mergeSuggested(rows: ReorderSuggestion[], prev: Quantities): Quantities {
  const qty: Record<string, string> = {};
  for (const r of rows) qty[r.productId] = prev.typed.has(r.productId) && r.productId in prev.qty ? prev.qty[r.productId] : String(r.suggested);
  return { qty, typed: new Set([...prev.typed].filter((id) => id in qty)) };
}

export function reorderPicks(rows: ReorderSuggestion[], qty: Record<string, string>): ReorderPick[] {
  return rows.map((r) => ({ productId: r.productId, qty: qtyOf(qty[r.productId]) }));
}

export function orderUnitText(r: Pick<ReorderSuggestion, "orderUnit" | "orderFactor">): string {
  return pluralWord(r.orderUnit.toLowerCase()) + (r.orderFactor > 1 ? ` of ${r.orderFactor}` : "");
}
