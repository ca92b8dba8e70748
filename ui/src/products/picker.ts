// What the product picker does with Enter: long digit strings are scans.
import type { BarcodeHit, Product } from "./types";

export function looksLikeBarcode(text: string): boolean {
  return /^\d{6,}$/.test(text);
}

/** The product Enter picks: a barcode hit first for scans, else the highlighted result. */
export async function productForEnter(
  text: string,
  results: Product[],
  highlight: number,
  lookup: (code: string) => Promise<BarcodeHit | null>,
): Promise<Product | undefined> {
  if (looksLikeBarcode(text)) {
    let hit: BarcodeHit | null = null;
    try {
      hit = await lookup(text);
    } catch {
      hit = null;
    }
    if (hit?.product) return hit.product;
  }
  return results[highlight];
}
