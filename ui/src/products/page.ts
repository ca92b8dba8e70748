// Figures the product page derives from the product detail.
import { addDays } from "../shared/format";
import type { Batch, Product } from "./types";

export const MOVEMENT_LABELS: Record<string, string> = {
  opening: "Opening stock",
  purchase: "Received",
  sale: "Sale",
  sale_return: "Return",
  adjustment: "Adjustment",
  transfer_in: "Transfer in",
  transfer_out: "Transfer out",
};

export const movementLabel = (kind: string) => MOVEMENT_LABELS[kind] ?? kind;

export function nextBatchOut(all: Batch[], today: string): Batch | undefined {
  return all.find((b) => b.qty > 0 && (!b.expDate || b.expDate >= today));
}

/**
 * Margin in whole per cent of a unit's price, from the average cost per base
 * unit before any rounding; 0 for a unit without a price. The one margin
 * figure of the inventory, the product page and the editor.
 */
export function priceMargin(price: number, avgCost: number, factor: number): number {
  return price === 0 ? 0 : Math.round(((price - avgCost * factor) / price) * 100);
}

export function daysOfStockLeft(p: Pick<Product, "sellable" | "sold30">): number | null {
  const rate = (p.sold30 ?? 0) / 30;
  return rate > 0 ? Math.round(p.sellable / rate) : null;
}

/** The last 30 local days, oldest first, with each day's quantity sold; the scale is at least 1. */
export function salesDays(daily: [string, number][], today: string): { days: { date: string; qty: number }[]; scale: number } {
  const by = new Map(daily);
  const days = Array.from({ length: 30 }, (_, i) => {
    const date = addDays(today, i - 29);
    return { date, qty: by.get(date) ?? 0 };
  });
  return { days, scale: Math.max(1, ...days.map((d) => d.qty)) };
}
