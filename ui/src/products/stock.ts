// Figures the inventory rows and drawer derive from a product record.
import { defaultUnitOf } from "./display";
import { priceMargin } from "./page";
import type { Batch, Product } from "./types";

export type StockStatus = "ok" | "low" | "out";

export function stockStatus(p: Pick<Product, "sellable" | "minStock">): StockStatus {
  if (p.sellable === 0) return "out";
  if (p.sellable < (p.minStock ?? 0)) return "low";
  return "ok";
}

/** Width in per cent of the stock bar: sellable against one and a half times the reorder level. */
export function stockBarPct(p: Pick<Product, "sellable" | "minStock" | "reorderLevel">): number {
  const f = p.reorderLevel || p.minStock || 1;
  return Math.min(100, (p.sellable / Math.max(1, f * 1.5)) * 100);
}

/** Cost of one default selling unit, rounded paisa. */
export function unitCost(p: Product): number {
  return Math.round((p.avgCost ?? 0) * (defaultUnitOf(p)?.factor ?? 1));
}

/**
 * Margin in whole per cent of the default unit's price, or null when it has no
 * price: the product page's figure, from the unrounded cost.
 */
export function unitMargin(p: Product): number | null {
  const u = defaultUnitOf(p);
  if (!u || u.price === 0) return null;
  return priceMargin(u.price, p.avgCost ?? 0, u.factor);
}

/** Batches with stock in list order, and the one that sells next (the first not expired). */
export function stockedBatches(all: Batch[], today: string): { rows: Batch[]; next: Batch | undefined } {
  const rows = all.filter((b) => b.qty > 0);
  return { rows, next: rows.find((b) => !b.expDate || b.expDate >= today) };
}
