// Which batch of a product the till sells first.
import { localDate } from "../format";
import type { Batch, Product } from "../product";

/** The unexpired batch in stock that expires first; one without a date sorts last. */
export function firstExpiryBatch(product: Pick<Product, "batches">, today: string = localDate()): Batch | null {
  let best: Batch | null = null;
  for (const b of product.batches ?? []) {
    if (!(b.qty > 0) || (b.expDate && b.expDate < today)) continue;
    if (!best || (b.expDate || "9999") < (best.expDate || "9999")) best = b;
  }
  return best;
}
